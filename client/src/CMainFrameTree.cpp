// The system tree of the main window: groups, stations and sensors of the server's
// "Settings.xml" with their node pairs, the selection that shows an item's pages, the
// context menu and the serial and enable edits written back to the server.
#include "CMainFrame.h"
#include "CheckStatus.h"
#include "ClientEngine.h"
#include "DebugLog.h"
#include "LogMessages.h"
#include "SystemTreeModel.h"
#include "Utils.h"
#include "plugin_api/NodeInfo.h"
#include "plugin_api/TavinNode.h"

#include <QMenu>
#include <QTreeWidget>
#include <corra/xml.h>
#include <cstring>
#include <stdexcept>

namespace {

// Each tree item carries a plain pointer to its TreeNodeData under this role. Qt does not own what
// it points to, so ReleaseTreeItems must delete the data before the items go.
constexpr int kDataRole = Qt::UserRole;

// Takes a fresh snapshot of the serials that the control link reports, so that each caller
// compares the tree with the devices known at that moment.
SystemTree::Devices DevicesOf(const CServer* control)
{
    SystemTree::Devices devices;
    devices.serverSerial = control->ServerSerial();
    devices.singleSensor = control->IsSingleSensor();
    for (const auto& station : control->Stations())
        devices.stations.push_back(station.id);
    for (const auto& sensor : control->Sensors())
        devices.sensors.push_back(sensor.id);
    return devices;
}

// The NodeInfo of a device item; the texts live in `path` and the item.
NodeInfo DeviceInfo(const CMainFrame::DeviceNodeData& data, const std::string& path)
{
    NodeInfo info {};
    // The node type is derived from the tree kind by adding one, so the numbering of the two sets
    // of constants must stay exactly one apart for devices.
    info.type = data.kind + 1;
    info.device.serial = data.serial;
    // Both texts are borrowed: the result may be used only while the path and the data's name
    // exist unchanged.
    info.device.parentPath = path.c_str();
    info.device.name = data.name.c_str();
    info.device.enabled = data.enabled;
    return info;
}

// Stores the pointer without freeing the one it replaces; a caller that overwrites it must still
// hold the old data.
void SetData(QTreeWidgetItem* item, CMainFrame::TreeNodeData* data)
{
    item->setData(0, kDataRole, QVariant::fromValue<void*>(data));
}

} // namespace

// Gives null for a null item and for one whose data was already cleared, so callers test the
// result instead of the item. The cast is valid because SetData stores exactly this pointer type.
CMainFrame::TreeNodeData* CMainFrame::DataOf(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    return static_cast<TreeNodeData*>(item->data(0, kDataRole).value<void*>());
}

// Any value without a case of its own, the system image included, falls through to the system
// icon.
const QIcon& CMainFrame::ImageOf(int image) const
{
    switch (static_cast<SystemTree::Image>(image)) {
    case SystemTree::Image::Group:
        return groupImage_;
    case SystemTree::Image::Sensor:
        return sensorImage_;
    case SystemTree::Image::SensorGrey:
        return sensorGreyImage_;
    case SystemTree::Image::Station:
        return stationImage_;
    case SystemTree::Image::StationGrey:
        return stationGreyImage_;
    default:
        return systemImage_;
    }
}

// Adds to whatever the tree already holds, which is why RebuildTree empties it first. Without a
// control link nothing is added.
void CMainFrame::BuildTree()
{
    CServer* control = app_->ControlLink();
    if (!control)
        return;
    // When the settings cannot be loaded the model is built without a document, from the connected
    // devices alone. The flag also keeps BuildContextMenu from offering edits that would have no
    // document to go to.
    settingsLoaded_ = app_->LoadConfig() > 0;
    const SystemTree::Tree model
        = SystemTree::Build(settingsLoaded_ ? app_->SystemDocument() : kNULL, DevicesOf(control));
    for (const std::string& error : model.errors)
        LogErrorMessage("%s", error.c_str());

    std::vector<QTreeWidgetItem*> items;
    for (const SystemTree::Item& entry : model.items) {
        // The parent is an index into the entries already handled, so the model must list a parent
        // before its children. An entry with parent 0 goes under items[0]; one with a negative
        // parent becomes a top-level item.
        QTreeWidgetItem* parent = entry.parent >= 0 ? items[static_cast<size_t>(entry.parent)] : nullptr;
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(entry.text)));
        item->setIcon(0, ImageOf(static_cast<int>(entry.image)));
        if (parent)
            parent->addChild(item);
        else
            tree_->addTopLevelItem(item);
        // Every entry adds exactly one item, which keeps the indices here equal to those in the
        // model.
        items.push_back(item);

        // Declared outside the branches because the info only points to this text, which must last
        // until CreateNodePair has run.
        const std::string path = SystemTree::PathText(entry.groupPath);
        NodeInfo info {};
        std::unique_ptr<TreeNodeData> data;
        if (entry.kind == SystemTree::kSystem) {
            auto server = std::make_unique<ServerNodeData>();
            server->serial = entry.serial;
            info.type = kNODE_SERVER;
            info.server.serial = entry.serial;
            info.server.notConfigured = entry.notConfigured;
            data = std::move(server);
        } else if (entry.kind == SystemTree::kGroup) {
            auto group = std::make_unique<GroupNodeData>();
            group->groupPath = entry.groupPath;
            info.type = kNODE_GROUP;
            info.group.parentPath = path.c_str();
            info.group.name = entry.name.c_str();
            data = std::move(group);
        } else {
            auto device = std::make_unique<DeviceNodeData>();
            // The kind is needed already here, since DeviceInfo derives the node type from it
            // before the common assignment after the branches.
            device->kind = entry.kind;
            device->serial = entry.serial;
            device->groupPath = entry.groupPath;
            device->name = entry.name;
            device->state = entry.state;
            device->enabled = entry.enabled;
            device->inDocument = entry.inDocument;
            info = DeviceInfo(*device, path);
            data = std::move(device);
        }
        // Later code picks the derived type for its static_cast by this value alone, so it must
        // match the class created above.
        data->kind = entry.kind;
        TreeNodeData* parentData = DataOf(parent);
        const NodePair parentPair = parentData ? parentData->nodes : NodePair { nullptr, nullptr };
        // The item gets the data before its nodes are created. If CreateNodePair throws,
        // ReleaseTreeItems can still find the data and free it.
        TreeNodeData* attached = data.release();
        SetData(item, attached);
        configs_->CreateNodePair(&info, parentPair, &attached->nodes);
        // The system and its groups are shown open; stations and sensors keep the default
        // collapsed state.
        if (entry.kind != SystemTree::kSystem && entry.kind != SystemTree::kGroup)
            continue;
        item->setExpanded(true);
    }
}

// Frees the data and nodes behind every item and then empties the tree. It copes with a missing
// tree and with missing configs_, in which case only the page references are skipped.
void CMainFrame::ReleaseTreeItems()
{
    if (!tree_)
        return;
    // Every item's pages are let go and its nodes destroyed before any item goes.
    std::vector<QTreeWidgetItem*> items;
    // The items are gathered first, so the release below does not depend on an iterator over the
    // live tree.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        items.push_back(*it);
    for (QTreeWidgetItem* item : items) {
        TreeNodeData* data = DataOf(item);
        if (!data)
            continue;
        // The item forgets its data before the nodes are destroyed, so a lookup made meanwhile
        // finds null instead of data about to be deleted.
        SetData(item, nullptr);
        if (configs_)
            configs_->ReleasePageReferences(data->nodes);
        // Taken by reference, so that each destroyed node's slot in the pair is nulled as well.
        for (TavinNode*& node : data->nodes) {
            if (node)
                node->Destroy();
            node = nullptr;
        }
        delete data;
    }
    // Both pointers refer to items that clear() deletes below.
    shownItem_ = nullptr;
    contextItem_ = nullptr;
    // Clearing can raise selection changes, and the hold keeps them from showing pages. The former
    // value is put back because OnRefreshTree and ClearTree already hold the selection when they
    // come here.
    const bool hold = selectionHold_;
    selectionHold_ = true;
    tree_->clear();
    selectionHold_ = hold;
}

void CMainFrame::RebuildTree()
{
    ReleaseTreeItems();
    BuildTree();
}

void CMainFrame::ClearTree()
{
    app_->SelectDevice(0, 0);
    selectionHold_ = true;
    ReleaseTreeItems();
    selectionHold_ = false;
}

// Merges requests: three calls made before the event loop runs again lead to one OnRefreshTree.
void CMainFrame::RequestTreeRefresh()
{
    if (refreshPosted_)
        return;
    refreshPosted_ = true;
    // The queued call runs after the current handler has returned, so a handler working on a tree
    // item can ask for a refresh without losing that item under its feet.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the refresh starts, so a request made during it posts another one
            // instead of being swallowed.
            refreshPosted_ = false;
            OnRefreshTree();
        },
        Qt::QueuedConnection);
}

void CMainFrame::OnRefreshTree()
{
    // A running page is not taken away: the rebuild waits for Stop. A job holds the control
    // link for as long as its transfer lasts: the rebuild, which needs the link, waits for
    // the job's end instead of blocking the wait box's event loop.
    if (jobRunning_ || app_->Engine()->GetState() != CClientEngine::kStateStopped) {
        refreshPending_ = true;
        return;
    }
    try {
        // While the tree is torn down and filled, selection changes must not show pages of
        // half-built items. The hold ends before the first item is selected, so that this
        // selection does show its pages.
        selectionHold_ = true;
        RebuildTree();
        selectionHold_ = false;
        QTreeWidgetItem* first = tree_->topLevelItem(0);
        // Making another item current reaches SelectTreeItem through the selection handler. If the
        // first item is already current, or the tree is empty, no change is signalled and the call
        // is made directly.
        if (first && tree_->currentItem() != first)
            tree_->setCurrentItem(first);
        else
            SelectTreeItem(first);
    } catch (const std::exception& e) {
        // The exception may have skipped the reset above, and a hold left on would stop every
        // later selection from showing its pages.
        selectionHold_ = false;
        ReportError(e.what(), "Could not refresh tree");
    }
    UpdateCommandStates();
}

// Exceptions are caught here because they must not travel through Qt's signal delivery.
void CMainFrame::OnTreeSelectionChanged(QTreeWidgetItem* current)
{
    try {
        SelectTreeItem(current);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not show the configuration pages");
    }
    UpdateCommandStates();
}

// Passes the choice on to the application and then shows the item's pages. A null item, or one
// without data, selects no device and shows an empty node pair.
void CMainFrame::SelectTreeItem(QTreeWidgetItem* item)
{
    TreeNodeData* data = DataOf(item);
    if (!data) {
        app_->SelectDevice(0, 0);
    } else if (data->kind == SystemTree::kSystem) {
        app_->SelectDevice(0, static_cast<ServerNodeData*>(data)->serial);
    } else if (data->kind == SystemTree::kGroup) {
        app_->SelectDevice(1, 0);
    } else {
        auto* device = static_cast<DeviceNodeData*>(data);
        // A station passes its serial whatever its state, a sensor only when it is present. A
        // sensor with serial 12345 that is not present is therefore selected with serial 0.
        const bool shown = data->kind == SystemTree::kStation || device->state == SystemTree::kPresent;
        app_->SelectDevice(data->kind, shown ? device->serial : 0);
    }
    // Under a hold the application still learns the selection; only the pages and shownItem_ stay
    // as they were.
    if (selectionHold_)
        return;
    setFocus();
    // Set before the pages change, since SetNodeModified marks whichever item this names.
    shownItem_ = item;
    configs_->SetNodePair(data ? data->nodes : NodePair { nullptr, nullptr });
}

// Marks the shown item as edited or clears the mark: "Left" becomes a bold "Left*", further calls
// with a nonzero value add no second star, and zero turns it back. Nothing happens while no item
// is shown.
void CMainFrame::SetNodeModified(int modified)
{
    QTreeWidgetItem* item = shownItem_;
    if (!item)
        return;
    QString text = item->text(0);
    QFont font = item->font(0);
    if (modified) {
        if (!text.contains(QLatin1Char('*')))
            item->setText(0, text + QLatin1Char('*'));
        font.setBold(true);
    } else {
        const int star = text.lastIndexOf(QLatin1Char('*'));
        if (star >= 0)
            item->setText(0, text.left(star));
        font.setBold(false);
    }
    item->setFont(0, font);
}

// The tree takes input only while the engine is stopped, the same state that OnRefreshTree waits
// for before it rebuilds.
void CMainFrame::UpdateTreeEnable()
{
    tree_->setEnabled(app_->Engine()->GetState() == CClientEngine::kStateStopped);
}

// ---- Context menu and edits ----------------------------------------------------------------

std::unique_ptr<QMenu> CMainFrame::BuildContextMenu(QTreeWidgetItem* item)
{
    // Only stations and sensors of a loaded document get a menu, because EditDevice has to find
    // their element in that document.
    auto* data = DataOf(item);
    if (!data || (data->kind != SystemTree::kStation && data->kind != SystemTree::kSensor)
        || !settingsLoaded_)
        return nullptr;
    CServer* control = app_->ControlLink();
    if (!control)
        return nullptr;
    auto* device = static_cast<DeviceNodeData*>(data);

    // Serials held by any device item, against those the server reports of this kind.
    std::vector<k32u> assigned;
    // The whole tree is searched, across groups and both device kinds, so a serial in use anywhere
    // counts as assigned. Items without a serial add nothing.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        TreeNodeData* other = DataOf(*it);
        if (other && (other->kind == SystemTree::kStation || other->kind == SystemTree::kSensor)) {
            const k32u serial = static_cast<DeviceNodeData*>(other)->serial;
            if (serial != kNODE_SERIAL_UNASSIGNED)
                assigned.push_back(serial);
        }
    }
    const SystemTree::Devices devices = DevicesOf(control);
    // Kept in a member because the menu entries carry only an index into this list; each new menu
    // replaces it.
    freeSerials_ = SystemTree::FreeSerials(
        device->kind == SystemTree::kSensor ? devices.sensors : devices.stations, assigned);

    auto menu = std::make_unique<QMenu>(QStringLiteral("Sensor Node"), this);
    QAction* enable = menu->addAction(QStringLiteral("&Enable"));
    enable->setObjectName(QStringLiteral("32841"));
    enable->setCheckable(true);
    enable->setChecked(device->enabled != 0);
    connect(enable, &QAction::triggered, this, [this] { OnSetDeviceEnable(); });
    menu->addSeparator();
    QMenu* serials = menu->addMenu(QStringLiteral("&Set Serial"));
    serials->setObjectName(QStringLiteral("setSerial"));
    QAction* none = serials->addAction(QStringLiteral("None"));
    none->setObjectName(QStringLiteral("32820"));
    none->setCheckable(true);
    none->setChecked(device->serial == kNODE_SERIAL_UNASSIGNED);
    connect(none, &QAction::triggered, this, [this] { OnSetSerialNone(); });
    serials->addSeparator();
    for (size_t i = 0; i < freeSerials_.size(); ++i) {
        QAction* entry = serials->addAction(QString::asprintf("S/N %u", freeSerials_[i]));
        // The name and the handler share one index: the third entry is named kCmdSetSerialFirst +
        // 2 and calls OnSetSerial(2).
        entry->setObjectName(QString::number(kCmdSetSerialFirst + static_cast<int>(i)));
        entry->setCheckable(true);
        entry->setChecked(device->serial != kNODE_SERIAL_UNASSIGNED && freeSerials_[i] == device->serial);
        connect(entry, &QAction::triggered, this, [this, i] { OnSetSerial(static_cast<int>(i)); });
    }
    QAction* exportDebug = menu->addAction(QStringLiteral("&Export Debug Data..."));
    exportDebug->setObjectName(QStringLiteral("32854"));
    // The handlers work on this member instead of a captured item. ReleaseTreeItems nulls it, so
    // an action triggered after a rebuild finds no item and does nothing.
    contextItem_ = item;
    return menu;
}

void CMainFrame::OnTreeContextMenu(const QPoint& position)
{
    QTreeWidgetItem* item = tree_->itemAt(position);
    if (!item)
        return;
    // Made current first, so the pages shown belong to the item whose menu opens.
    tree_->setCurrentItem(item);
    std::unique_ptr<QMenu> menu = BuildContextMenu(item);
    // exec returns only when the menu has closed, which keeps the menu alive while a chosen action
    // is handled.
    if (menu)
        menu->exec(tree_->viewport()->mapToGlobal(position));
    UpdateCommandStates();
}

// Assigning a serial also enables the device, whatever its state was. An index outside the current
// list is ignored.
void CMainFrame::OnSetSerial(int index)
{
    if (!contextItem_ || index < 0 || static_cast<size_t>(index) >= freeSerials_.size())
        return;
    EditDevice(contextItem_, freeSerials_[static_cast<size_t>(index)], 1, "Could not set serial number");
}

// Taking the serial away also disables the device.
void CMainFrame::OnSetSerialNone()
{
    if (contextItem_)
        EditDevice(contextItem_, kNODE_SERIAL_UNASSIGNED, 0, "Could not set serial number");
}

// Flips the stored state and ignores the action's check mark; the serial is passed on unchanged.
// The cast holds because BuildContextMenu sets contextItem_ to stations and sensors only.
void CMainFrame::OnSetDeviceEnable()
{
    if (auto* device = static_cast<DeviceNodeData*>(DataOf(contextItem_)))
        EditDevice(contextItem_, device->serial, device->enabled ? 0 : 1, "Could not change device state");
}

// Writes a new serial and enabled state to the settings document and the server, then to the item.
// The item must be a station or sensor, as the cast does not check it.
void CMainFrame::EditDevice(QTreeWidgetItem* item, k32u serial, int enabled, const char* failure)
{
    auto* device = static_cast<DeviceNodeData*>(DataOf(item));
    if (!device)
        return;
    // The nodes were created from the old values, so they go before the edit and RecreateNodes
    // makes new ones from whatever the device data holds afterwards.
    ReleaseNodes(item);
    try {
        const char* where = "CMainFrame::EditDevice";
        kXml document = app_->SystemDocument();
        kXmlItem element = nullptr;
        const char* kind = device->kind == SystemTree::kSensor ? "Sensor" : "Station";
        // The element is found by group path, kind and name. The serial cannot serve as the key,
        // since it may be unassigned and is itself what changes.
        const kStatus found
            = Utils::FindDeviceItem(document, device->groupPath, kind, device->name.c_str(), &element);
        // This status is reported as a duplicate name with a message of its own; any other failure
        // goes to CheckStatus.
        if (found == kERROR_PARAMETER)
            throw std::runtime_error("More than one " + std::string(kind) + " is named \"" + device->name
                + "\" in " + SystemTree::PathText(device->groupPath));
        CheckStatus(found, where, __LINE__);
        // Both old values are read before the first write, so the inner handler can restore the
        // pair even if only one was changed.
        k32u oldSerial = 0;
        k32u oldEnabled = 0;
        CheckStatus(kXml_Child32u(document, element, "SerialNumber", &oldSerial), where, __LINE__);
        CheckStatus(kXml_Child32u(document, element, "Enabled", &oldEnabled), where, __LINE__);
        try {
            CheckStatus(kXml_SetChild32u(document, element, "SerialNumber", serial), where, __LINE__);
            CheckStatus(
                kXml_SetChild32u(document, element, "Enabled", static_cast<k32u>(enabled)), where, __LINE__);
            app_->UpdateConfig(1);
        } catch (...) {
            // The document keeps what the server holds.
            kXml_SetChild32u(document, element, "SerialNumber", oldSerial);
            kXml_SetChild32u(document, element, "Enabled", oldEnabled);
            // The statuses of the two restoring calls are not looked at, so the user is told the
            // error that made the edit fail.
            throw;
        }
        // The item's own data changes only after the update went through; after a failure it still
        // matches the restored document.
        device->serial = serial;
        device->enabled = enabled;
        UpdateDeviceItem(item);
    } catch (const std::exception& e) {
        ReportError(e.what(), "%s", failure);
    }
    // Runs after a failure too, so the item gets its nodes and pages back either way.
    RecreateNodes(item);
}

// Destroys the nodes of one item but keeps the item and its data, unlike ReleaseTreeItems.
void CMainFrame::ReleaseNodes(QTreeWidgetItem* item)
{
    TreeNodeData* data = DataOf(item);
    if (!data)
        return;
    // The pages are taken off the display before the nodes behind them are destroyed.
    SelectTreeItem(nullptr);
    configs_->ReleasePageReferences(data->nodes);
    for (TavinNode*& node : data->nodes) {
        if (node)
            node->Destroy();
        node = nullptr;
    }
}

// The counterpart of ReleaseNodes. It reports its own errors because EditDevice calls it outside
// its try block.
void CMainFrame::RecreateNodes(QTreeWidgetItem* item)
{
    auto* device = static_cast<DeviceNodeData*>(DataOf(item));
    if (!device)
        return;
    try {
        const std::string path = SystemTree::PathText(device->groupPath);
        const NodeInfo info = DeviceInfo(*device, path);
        TreeNodeData* parent = DataOf(item->parent());
        configs_->CreateNodePair(
            &info, parent ? parent->nodes : NodePair { nullptr, nullptr }, &device->nodes);
        SelectTreeItem(item);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not show the configuration pages");
    }
}

void CMainFrame::UpdateDeviceItem(QTreeWidgetItem* item)
{
    auto* device = static_cast<DeviceNodeData*>(DataOf(item));
    CServer* control = app_->ControlLink();
    if (!device || !control)
        return;
    // Only the inputs are filled in; UpdateDevice works out the state, text and image from them
    // and the devices now connected.
    SystemTree::Item entry;
    entry.kind = device->kind;
    entry.name = device->name;
    entry.serial = device->serial;
    entry.enabled = device->enabled;
    SystemTree::UpdateDevice(entry, DevicesOf(control));
    device->state = entry.state;
    item->setText(0, QString::fromStdString(entry.text));
    item->setIcon(0, ImageOf(static_cast<int>(entry.image)));
}
