// The system tree of the main window: the system item with its node pair, built after a
// connection and on every refresh, and the selection that shows an item's pages.
#include "CMainFrame.h"
#include "ClientEngine.h"
#include "DebugLog.h"
#include "plugin_api/NodeInfo.h"
#include "plugin_api/TavinNode.h"

#include <QTreeWidget>
#include <corra/xml.h>
#include <cstring>

namespace {

constexpr int kDataRole = Qt::UserRole;

} // namespace

CMainFrame::TreeNodeData* CMainFrame::DataOf(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    return static_cast<TreeNodeData*>(item->data(0, kDataRole).value<void*>());
}

void CMainFrame::BuildTree()
{
    CServer* control = app_->ControlLink();
    if (!control)
        return;
    const k32u serial = control->ServerSerial();
    auto data = std::make_unique<ServerNodeData>();
    data->kind = 0;
    data->serial = serial;
    auto* item = new QTreeWidgetItem(QStringList(QString::asprintf("System (Server %u)", serial)));
    item->setIcon(0, systemImage_);
    tree_->addTopLevelItem(item);

    settingsLoaded_ = app_->LoadConfig() > 0;
    bool hasGroups = false;
    if (settingsLoaded_) {
        kXml document = app_->SystemDocument();
        const char* root = kXml_ItemName(document, kXml_Root(document));
        hasGroups = root && (std::strcmp(root, "SensorGroup") == 0 || std::strcmp(root, "Group") == 0);
    }
    int notConfigured = 1;
    if (settingsLoaded_ && (hasGroups || control->IsSingleSensor()))
        notConfigured = 0;

    NodeInfo info {};
    info.type = kNODE_SERVER;
    info.server.serial = serial;
    info.server.notConfigured = notConfigured;
    try {
        configs_->CreateNodePair(&info, { nullptr, nullptr }, &data->nodes);
    } catch (...) {
        item->setData(0, kDataRole, QVariant::fromValue<void*>(static_cast<TreeNodeData*>(data.release())));
        throw;
    }
    item->setData(0, kDataRole, QVariant::fromValue<void*>(static_cast<TreeNodeData*>(data.release())));
    item->setExpanded(true);
}

void CMainFrame::ReleaseTreeItems()
{
    if (!tree_)
        return;
    // Every item's pages are let go and its nodes destroyed before any item goes.
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        items.push_back(*it);
    for (QTreeWidgetItem* item : items) {
        TreeNodeData* data = DataOf(item);
        if (!data)
            continue;
        item->setData(0, kDataRole, QVariant::fromValue<void*>(nullptr));
        if (configs_)
            configs_->ReleasePageReferences(data->nodes);
        for (TavinNode*& node : data->nodes) {
            if (node)
                node->Destroy();
            node = nullptr;
        }
        delete data;
    }
    if (shownItem_ && configs_)
        configs_->SetNodePair({ nullptr, nullptr });
    shownItem_ = nullptr;
    contextItem_ = nullptr;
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

void CMainFrame::RequestTreeRefresh()
{
    if (refreshPosted_)
        return;
    refreshPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPosted_ = false;
            OnRefreshTree();
        },
        Qt::QueuedConnection);
}

void CMainFrame::OnRefreshTree()
{
    // A running page is not taken away: the rebuild waits for Stop.
    if (app_->Engine()->GetState() != CClientEngine::kStateStopped) {
        refreshPending_ = true;
        return;
    }
    try {
        selectionHold_ = true;
        RebuildTree();
        selectionHold_ = false;
        QTreeWidgetItem* first = tree_->topLevelItem(0);
        if (first && tree_->currentItem() != first)
            tree_->setCurrentItem(first);
        else
            SelectTreeItem(first);
    } catch (const std::exception& e) {
        selectionHold_ = false;
        ReportError(e.what(), "Could not refresh tree");
    }
    UpdateCommandStates();
}

void CMainFrame::OnTreeSelectionChanged(QTreeWidgetItem* current)
{
    try {
        SelectTreeItem(current);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not show the configuration pages");
    }
    UpdateCommandStates();
}

void CMainFrame::SelectTreeItem(QTreeWidgetItem* item)
{
    TreeNodeData* data = DataOf(item);
    if (data && data->kind == 0)
        app_->SelectDevice(0, static_cast<ServerNodeData*>(data)->serial);
    else if (data)
        app_->SelectDevice(data->kind, 0);
    else
        app_->SelectDevice(0, 0);
    if (selectionHold_)
        return;
    setFocus();
    shownItem_ = item;
    configs_->SetNodePair(data ? data->nodes : NodePair { nullptr, nullptr });
}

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

void CMainFrame::UpdateTreeEnable()
{
    tree_->setEnabled(app_->Engine()->GetState() == CClientEngine::kStateStopped);
}
