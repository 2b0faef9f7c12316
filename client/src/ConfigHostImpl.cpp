/*
 * Answers the requests of configuration pages and passes them on to the control link, the engine,
 * the client-object table or the window callbacks. ActivatePage records the current node and page,
 * SetPageModified files changes under that pair, and ApplyAll or DiscardAll later works through
 * the pairs of the selected nodes. SetNodes must therefore name the selection before
 * HasModifiedPages or either of those two is called. Server requests fail with kERROR while no
 * link is set, and exceptions are turned into statuses or log lines.
 */
#include "ConfigHostImpl.h"

#include "CServer.h"
#include "CheckStatus.h"
#include "ClientEngine.h"
#include "DebugLog.h"
#include "LogMessages.h"
#include <corra/ObjectHolder.h>
#include "plugin_api/ClientObject.h"
#include "plugin_api/TavinNode.h"
#include "plugin_api/TavinPage.h"

#include <algorithm>
#include <climits>
#include <corra/object.h>
#include <corra/xml.h>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Reply status of a file the server does not have.
constexpr k64s kWireNotFound = -999;

} // namespace

CConfigHostImpl::CConfigHostImpl(
    CClientEngine* engine, ClientObject* clientObject, CVisualizerManager* views, Services services)
    : engine_(engine)
    , clientObject_(clientObject)
    , services_(std::move(services))
    , visualizationManager_(views, engine)
{
}

kStatus CConfigHostImpl::GetParentWindow(QWidget** window)
{
    // Without a parentWindow callback the caller still gets kOK, with a null window.
    if (!window)
        return kERROR_PARAMETER;
    *window = services_.parentWindow ? services_.parentWindow() : nullptr;
    return kOK;
}

kStatus CConfigHostImpl::DisableOtherConfigs(int)
{
    LogInfoMessage("not implemented : DisableOtherConfigs");
    return kOK;
}

kStatus CConfigHostImpl::LogError(const char* text)
{
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    LogErrorMessage("%s", text ? text : "");
    return kOK;
}

kStatus CConfigHostImpl::LogInfo(const char* text)
{
    LogInfoMessage("%s", text ? text : "");
    return kOK;
}

kStatus CConfigHostImpl::RefreshTree()
{
    try {
        // An empty callback counts as success: there is no tree to rebuild.
        if (services_.refreshTree)
            services_.refreshTree();
        return kOK;
    } catch (const corra_exception& e) {
        ReportError(e.what(), "Could not refresh tree");
        return e.Status();
    } catch (const std::exception& e) {
        LogError("Could not refresh tree");
        DebugMessage("%s", e.what());
        return kERROR;
    }
}

kStatus CConfigHostImpl::SetPageModified(int modified)
{
    // The caller does not say which page it is, so the change is filed under the pair ActivatePage
    // last recorded.
    const std::pair<TavinNode*, TavinPage*> pair { currentNode_, currentPage_ };
    auto it = std::find(modified_.begin(), modified_.end(), pair);
    if (modified) {
        // A pair is listed once at most, however often the page reports a change; clearing an
        // unlisted pair does nothing.
        if (it == modified_.end())
            modified_.push_back(pair);
    } else if (it != modified_.end()) {
        modified_.erase(it);
    }
    // The list is already updated when the callbacks run, so they see the new state. If one
    // throws, the change stands and the result is still kOK.
    try {
        if (services_.updateButtons)
            services_.updateButtons();
        if (services_.setTreeItemModified)
            services_.setTreeItemModified(modified);
    } catch (const std::exception& e) {
        DebugMessage("CConfigHostImpl::SetPageModified: %s", e.what());
    }
    return kOK;
}

kStatus CConfigHostImpl::SetServerMode(const char* mode)
{
    try {
        if (!server_ || !mode)
            return kERROR;
        server_->SetMode(mode);
        return kOK;
    } catch (const std::exception&) {
        return kERROR;
    }
}

kStatus CConfigHostImpl::GetServerMode(char* buffer, unsigned capacity)
{
    try {
        if (!server_)
            return kERROR;
        const std::string mode = server_->GetMode();
        // The size leaves out the terminator, so an equal capacity is one byte short and is
        // refused.
        if (!buffer || mode.size() >= capacity)
            return kERROR_MEMORY;
        std::memcpy(buffer, mode.c_str(), mode.size() + 1);
        return kOK;
    } catch (const std::exception&) {
        return kERROR;
    }
}

kStatus CConfigHostImpl::SetPipeMode(const char* name)
{
    // Goes through the same table that GetClientObj hands out, so a page reaches the same entry by
    // either route.
    return ClientObject_SetPipeMode(clientObject_, name);
}

kStatus CConfigHostImpl::GetPipeMode(char* buffer, int capacity)
{
    // Must come before the cast: -1 would turn into the largest unsigned value and pass for a huge
    // buffer.
    if (capacity < 0)
        return kERROR_PARAMETER;
    return ClientObject_GetPipeMode(clientObject_, buffer, static_cast<unsigned>(capacity));
}

int CConfigHostImpl::ParameterCount()
{
    return ClientObject_ParameterCount(clientObject_);
}

kObject CConfigHostImpl::ParameterValue(int index)
{
    return ClientObject_ParameterValue(clientObject_, index);
}

kStatus CConfigHostImpl::ParameterName(int index, char* buffer, unsigned capacity)
{
    return ClientObject_ParameterName(clientObject_, index, buffer, capacity);
}

kStatus CConfigHostImpl::SetParameterValue(int index, kObject value)
{
    return ClientObject_SetParameterValue(clientObject_, index, value);
}

// On success the caller owns the block and gives it back through FreeBuffer, which matches the
// kMalloc used here. On failure the data pointer is null.
kStatus CConfigHostImpl::ReadServerFile(const char* name, void** data, int* size)
{
    if (!data)
        return kERROR_PARAMETER;
    *data = nullptr;
    // Declared outside the try so that the handlers can free it.
    void* block = nullptr;
    try {
        if (!server_ || !name || !size)
            return kERROR;
        std::vector<std::uint8_t> bytes;
        server_->ReadFile(name, bytes);
        // The plug-in's size is an int: a bigger file cannot be handed over whole.
        if (bytes.size() > static_cast<size_t>(INT_MAX))
            return kERROR;
        // An empty file still gets a block of one byte, with a size of 0. The pointer is then
        // non-null, so success looks the same as for other files and FreeBuffer, which refuses
        // null, accepts it.
        CheckStatus(
            kMalloc(bytes.empty() ? 1 : bytes.size(), &block), "CConfigHostImpl::ReadServerFile", __LINE__);
        if (!bytes.empty())
            kMemcpy(block, bytes.data(), bytes.size());
        *size = static_cast<int>(bytes.size());
        *data = block;
        return kOK;
    } catch (const server_exception& e) {
        // The server answers "not found" for a file it does not have, which the plug-in tells
        // apart from a failed exchange: only a missing document may be replaced by a default.
        if (block)
            kFree(block);
        *data = nullptr;
        return e.Status() == kWireNotFound ? kERROR_NOT_FOUND : kERROR;
    } catch (const std::exception&) {
        if (block)
            kFree(block);
        *data = nullptr;
        return kERROR;
    }
}

kStatus CConfigHostImpl::WriteServerFile(const char* name, const void* data, int size)
{
    if (!data || size < 0)
        return kERROR_PARAMETER;
    try {
        if (!server_ || !name)
            return kERROR;
        // The name is matched without regard to case, so "Settings.xml" is caught as well. Other
        // files are sent without being parsed.
        if (strcasecmp(name, "settings.xml") == 0 && services_.systemDocument) {
            const char* where = "CConfigHostImpl::WriteServerFile";
            // The data comes with a length and need not end in a zero, while the parser takes a C
            // string; the copy supplies the terminator.
            std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
            kXml parsed = kNULL;
            // Parsing comes before both the clearing and the sending, so malformed text returns
            // kERROR with the local document unchanged and nothing sent to the server.
            CheckStatus(kXml_FromText(&parsed, text.c_str()), where, __LINE__);
            ObjectHolder holder(parsed);
            kXml document = services_.systemDocument;
            // The content is replaced inside the existing document, which is not owned here, so
            // the handle its owner holds stays the same.
            CheckStatus(kXml_Clear(document), where, __LINE__);
            kXmlItem copied = nullptr;
            CheckStatus(kXml_Copy(document, nullptr, parsed, kXml_Root(parsed), &copied), where, __LINE__);
        }
        server_->WriteFile(name, data, static_cast<k64u>(size));
        return kOK;
    } catch (const std::exception&) {
        return kERROR;
    }
}

kStatus CConfigHostImpl::FreeBuffer(void* buffer)
{
    if (!buffer)
        return kERROR_PARAMETER;
    kFree(buffer);
    return kOK;
}

kStatus CConfigHostImpl::EnableDataChannel(int channel, int enable)
{
    try {
        // A negative number has to be refused before the cast, which would turn it into a very
        // high channel.
        if (!engine_ || channel < 0)
            return kERROR;
        if (enable)
            engine_->AddChannel(static_cast<k32u>(channel));
        else
            engine_->RemoveChannel(static_cast<k32u>(channel));
        return kOK;
    } catch (const std::exception&) {
        return kERROR;
    }
}

kStatus CConfigHostImpl::SetRunEnable(int enable)
{
    // Without an engine this does nothing and reports success, unlike EnableDataChannel, which
    // returns kERROR.
    if (engine_)
        engine_->SetRunEnable(enable);
    return kOK;
}

kStatus CConfigHostImpl::GetVisualizerManager(TavinVisualizerManager** manager)
{
    if (!manager)
        return kERROR_PARAMETER;
    *manager = &visualizationManager_;
    return kOK;
}

kStatus CConfigHostImpl::GetClientObj(ClientObject** object)
{
    if (!object)
        return kERROR_PARAMETER;
    *object = clientObject_;
    return kOK;
}

kStatus CConfigHostImpl::ClearLog()
{
    ClearLogWindow();
    return kOK;
}

void CConfigHostImpl::ActivatePage(TavinNode* node, TavinPage* page)
{
    // Recorded before the page is called, so that a SetPageModified made from inside SetNode or
    // Activate is filed under the right pair.
    currentNode_ = node;
    currentPage_ = page;
    if (!page)
        return;
    kStatus status = page->SetNode(node);
    // Statuses of zero or less are failures. They are only reported: the page stays current and
    // Activate is still tried.
    if (status <= 0)
        ReportPageError(page, "Failed to initialize", status);
    status = page->Activate();
    if (status <= 0)
        ReportPageError(page, "Failed to activate", status);
}

void CConfigHostImpl::DeactivatePage(TavinPage* page)
{
    if (currentPage_) {
        kStatus status = currentPage_->Deactivate();
        if (status <= 0)
            ReportPageError(currentPage_, "Failed to deactivate", status);
    }
    // Cleared after Deactivate, so a SetPageModified made during that call still finds its pair.
    currentNode_ = nullptr;
    currentPage_ = nullptr;
}

bool CConfigHostImpl::HasModifiedPages() const
{
    for (const auto& pair : modified_) {
        // Only pairs of the selected nodes count: a change left on another tree item gives false.
        // The null test keeps a pair without a node from matching an empty slot of the selection.
        if (pair.first && (pair.first == nodes_.first || pair.first == nodes_.second))
            return true;
    }
    return false;
}

void CConfigHostImpl::DriveAll(kStatus (TavinPage::*operation)(), const char* failure)
{
    for (TavinNode* node : { nodes_.first, nodes_.second }) {
        if (!node)
            continue;
        // The index stays put after an erase because the next pair moves into its place. With
        // pairs (A,p), (B,q), (A,r) and node A, p is driven at 0, q is passed over, r is driven at
        // 1, and (B,q) remains for when B is selected.
        for (size_t i = 0; i < modified_.size();) {
            if (modified_[i].first != node) {
                ++i;
                continue;
            }
            TavinPage* page = modified_[i].second;
            // Removed before the page runs, because the page may call SetPageModified and change
            // the list. For the same reason the loop uses an index and reads the size afresh,
            // where an iterator could be left invalid.
            modified_.erase(modified_.begin() + static_cast<std::ptrdiff_t>(i));
            if (!page)
                continue;
            // A page can be listed with several nodes, so it is pointed at this pair's node before
            // the operation.
            kStatus status = page->SetNode(node);
            if (status <= 0)
                ReportPageError(page, "Failed to initialize", status);
            status = (page->*operation)();
            if (status <= 0)
                ReportPageError(page, failure, status);
        }
    }
    // The marker is cleared once, after both nodes, even if a page reported a failure, since the
    // selected nodes' pairs were taken off the list as they were driven.
    try {
        if (services_.setTreeItemModified)
            services_.setTreeItemModified(0);
    } catch (const std::exception& e) {
        DebugMessage("CConfigHostImpl: %s", e.what());
    }
}

void CConfigHostImpl::ApplyAll()
{
    DriveAll(&TavinPage::Apply, "Failed to apply settings");
}

void CConfigHostImpl::DiscardAll()
{
    DriveAll(&TavinPage::Discard, "Failed to discard settings");
}

void CConfigHostImpl::ReportPageError(TavinPage* page, const char* text, kStatus status)
{
    char name[64] = "";
    // A null page or a failed GetName gives the placeholder, so the message can still be logged.
    if (!page || page->GetName(name, sizeof(name)) <= 0)
        std::strcpy(name, "[Unknown Name]");
    // Ends the text even if the page filled all 64 bytes, which leaves at most 63 characters of
    // name.
    name[sizeof(name) - 1] = '\0';
    LogErrorMessage("Page [%s]: %s", name, text);
    DebugMessage("Page [%s]: %s (%d)", name, text, status);
}

void CConfigHostImpl::ForgetNode(TavinNode* node)
{
    // The pairs hold plain pointers, so they must be dropped before the node goes, or DriveAll
    // could hand a dead node to a page. The selection and the current node are separate state, set
    // through SetNodes, ActivatePage and DeactivatePage.
    modified_.erase(std::remove_if(modified_.begin(), modified_.end(),
                        [node](const auto& pair) { return pair.first == node; }),
        modified_.end());
}
