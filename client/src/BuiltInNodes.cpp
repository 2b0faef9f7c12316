/*
 * Makes the nodes and the page that the client supplies itself, and answers the host's questions
 * about them. Both factories follow one path: create the object, initialise it, and hand it out
 * only on success, otherwise release it through its own Destroy. A node then reports its page ids
 * through a shared bounded copy, while a page builds a hidden widget under the host's parent
 * window and tells the host when the user edits something. Whoever receives an object owns it and
 * ends it with Destroy.
 */
#include "BuiltInNodes.h"

#include "CApplication.h"
#include "CPropertyCtrl.h"
#include "plugin_api/TavinHost.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace {

// Writes `ids` into the caller's buffer within the room it announced in *count.
kStatus WritePages(const std::vector<int>& ids, int* pageIds, int* count)
{
    if (!pageIds || !count)
        return kERROR_PARAMETER;
    // A negative room counts as zero. With three ids and room for two, two are copied and *count
    // becomes 2, so the caller is not told of the third.
    const int room = std::max(*count, 0);
    const int n = std::min(room, static_cast<int>(ids.size()));
    std::copy_n(ids.begin(), n, pageIds);
    *count = n;
    return kOK;
}

} // namespace

// ---- Nodes ---------------------------------------------------------------------------------

kStatus CConfigNodeBase::Init(const NodeInfo* info, TavinNode* parent, TavinHost* host)
{
    if (!info)
        return kERROR_PARAMETER;
    host_ = host;
    parent_ = parent;
    nodeType_ = info->type;
    // The type test comes first, so the server part of `info` is read for server nodes only.
    setupOnly_ = info->type == kNODE_SERVER && info->server.notConfigured;
    // Runs last so that an override finds the base fields already set.
    OnInit(info);
    return kOK;
}

kStatus CConfigNodeBase::GetPages(int* pageIds, int* count)
{
    // List A goes in front of B: A {1, 2} and B {3} give 1, 2, 3, or just 3 for a set-up-only
    // node.
    std::vector<int> ids = pagesB_;
    if (!setupOnly_)
        ids.insert(ids.begin(), pagesA_.begin(), pagesA_.end());
    return WritePages(ids, pageIds, count);
}

kStatus CConfigNodeBase::Destroy()
{
    delete this;
    return kOK;
}

void CIntSensorData::OnInit(const NodeInfo* info)
{
    // A std::string cannot be built from a null pointer, so a missing text becomes an empty one.
    parentPath_ = info->device.parentPath ? info->device.parentPath : "";
    name_ = info->device.name ? info->device.name : "";
}

kStatus CIntSensorData::GetPages(int* pageIds, int* count)
{
    // Even an empty list goes through WritePages, which checks the pointers and sets *count to 0.
    return WritePages({}, pageIds, count);
}

void CIntServerData::OnInit(const NodeInfo* info)
{
    serial_ = info->device.serial;
}

kStatus CIntServerData::GetPages(int* pageIds, int* count)
{
    return WritePages({}, pageIds, count);
}

CIntSystemData::CIntSystemData(std::function<bool()> advanced)
    : advanced_(std::move(advanced))
{
}

kStatus CIntSystemData::GetPages(int* pageIds, int* count)
{
    // Asked anew on each call, so a changed switch shows at the next query. A given callback wins
    // over the application; with neither, the switch counts as off.
    bool advanced = false;
    if (advanced_)
        advanced = advanced_();
    else if (CApplication* application = GetApplication())
        advanced = application->Advanced() != 0;
    return WritePages(
        advanced ? std::vector<int> { CClientPipePage::kPageId } : std::vector<int> {}, pageIds, count);
}

kStatus CreateBuiltInNode(const NodeInfo* info, TavinNode* parent, TavinHost* host, TavinNode** node)
{
    if (!info || !node)
        return kERROR_PARAMETER;
    *node = nullptr;
    CConfigNodeBase* made = nullptr;
    switch (info->type) {
    case kNODE_SYSTEM:
        made = new CIntSystemData;
        break;
    case kNODE_STATION:
        made = new CIntServerData;
        break;
    case kNODE_SENSOR:
        made = new CIntSensorData;
        break;
    default:
        // Success with a null node: callers must test the pointer as well as the status.
        return kOK;
    }
    kStatus status = made->Init(info, parent, host);
    if (status <= 0) {
        made->Destroy();
        return status;
    }
    *node = made;
    return kOK;
}

// ---- Pages ---------------------------------------------------------------------------------

CConfigPageBase::CConfigPageBase(int templateId)
    : templateId_(templateId)
{
}

CConfigPageBase::~CConfigPageBase()
{
    // The QPointer is null if the Qt parent has already deleted the widget, so it is not deleted
    // twice.
    delete widget_.data();
}

kStatus CConfigPageBase::Create(TavinHost* host)
{
    QWidget* parent = nullptr;
    if (!host || host->GetParentWindow(&parent) <= 0 || !parent)
        return kERROR_OS;
    host_ = host;
    widget_ = new QWidget(parent);
    widget_->setObjectName(QString::number(templateId_));
    widget_->hide();
    BuildControls(widget_);
    return kOK;
}

kStatus CConfigPageBase::SetNode(TavinNode* node)
{
    node_ = node;
    return kOK;
}

kStatus CConfigPageBase::GetHwnd(QWidget** window)
{
    if (!window)
        return kERROR_PARAMETER;
    *window = widget_;
    return kOK;
}

kStatus CConfigPageBase::GetName(char* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return kERROR_PARAMETER;
    const char* name = Name();
    // One byte is kept for the terminator: "Client" with capacity 4 gives "Cli".
    const size_t n = std::min(std::strlen(name), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return kOK;
}

kStatus CConfigPageBase::Destroy()
{
    delete this;
    return kOK;
}

void CConfigPageBase::MarkModified()
{
    modified_ = true;
    if (host_)
        host_->SetPageModified(1);
}

CClientPipePage::CClientPipePage()
    : CConfigPageBase(kPageId)
{
}

void CClientPipePage::BuildControls(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    auto* form = new QFormLayout;
    combo_ = new QComboBox(page);
    combo_->setObjectName(QStringLiteral("1028"));
    form->addRow(new QLabel(QStringLiteral("Algorithm:"), page), combo_);
    layout->addLayout(form);
    // The algorithm's parameter grid; an edited value marks the page once its editor lets go.
    auto* grid = new CPropertyCtrl(page);
    grid->setObjectName(QStringLiteral("1029"));
    layout->addWidget(grid, 1);
    // `page` is the context object, so the connection ends with the widget and the captured `this`
    // is not used after that.
    QObject::connect(grid, &CPropertyCtrl::ValueNotification, page, [this](int, void*, QLineEdit*, int code) {
        if (code == CPropertyCtrl::kKillFocus)
            MarkModified();
    });
    // The activated signal comes from a user's choice, not from setting the index in code, so
    // filling the box does not mark the page.
    QObject::connect(combo_, &QComboBox::activated, page, [this](int index) {
        selection_ = index;
        if (widget_)
            widget_->setFocus();
        MarkModified();
    });
}

kStatus CClientPipePage::Discard()
{
    modified_ = false;
    return kOK;
}

kStatus CreateBuiltInPage(int pageId, TavinHost* host, TavinPage** page)
{
    if (!page)
        return kERROR_PARAMETER;
    *page = nullptr;
    if (pageId != CClientPipePage::kPageId)
        return kERROR_PARAMETER;
    auto* made = new CClientPipePage;
    // On failure the page is not yet handed out, so it is destroyed here and *page stays null.
    if (made->Create(host) <= 0) {
        made->Destroy();
        return kERROR_OS;
    }
    *page = made;
    return kOK;
}
