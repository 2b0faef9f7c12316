/*
 * Counts which page ids the tree items' nodes list, makes the pages when first needed and shows
 * them as tabs over one shared area. CreateNodePair counts through AddPageReferences; SetNodePair
 * fills tabs_ and records_ in step, so a tab's index is also its record's; SelectTab swaps the
 * visible page and tells the host. ReleasePageReferences takes the counts back. Index 0 or 1 of
 * each array keeps the providers apart, so equal ids from both never share a page. SetHost has to
 * come before nodes and pages are made, since they are given that host.
 */
#include "CConfigManager.h"

#include "BuiltInNodes.h"
#include "CheckStatus.h"
#include "ConfigHostImpl.h"
#include "DebugLog.h"
#include "Plugin.h"
#include "plugin_api/TavinNode.h"
#include "plugin_api/TavinPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

CConfigManager::CConfigManager(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("configManager"));
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("1022"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(true);
    layout->addWidget(tabs_);
    area_ = new QFrame(this);
    area_->setObjectName(QStringLiteral("pageArea"));
    static_cast<QFrame*>(area_)->setFrameShape(QFrame::StyledPanel);
    area_->setAutoFillBackground(true);
    layout->addWidget(area_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName(QStringLiteral("1024"));
    discard_ = new QPushButton(QStringLiteral("Discard"), this);
    discard_->setObjectName(QStringLiteral("1025"));
    // No handler: the button is part of the dialog but does nothing.
    applyAll_ = new QPushButton(QStringLiteral("Apply All"), this);
    applyAll_->setObjectName(QStringLiteral("1023"));
    applyAll_->hide();
    buttons->addWidget(apply_);
    buttons->addWidget(discard_);
    layout->addLayout(buttons);

    connect(apply_, &QPushButton::clicked, this, &CConfigManager::OnApply);
    connect(discard_, &QPushButton::clicked, this, &CConfigManager::OnDiscard);
    // Adding, removing or selecting tabs in code raises this signal too; `selecting_` lets only a
    // change from outside those steps through to SelectTab.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!selecting_)
            SelectTab(index);
    });
    UpdateButtons();
}

CConfigManager::~CConfigManager()
{
    // Clear still calls the host, so the one given to SetHost must be alive here unless it was
    // replaced by null.
    Clear();
}

void CConfigManager::SetHost(CPlugin* plugin, CConfigHostImpl* host)
{
    plugin_ = plugin;
    host_ = host;
}

void CConfigManager::CreateNodePair(const NodeInfo* info, const NodePair& parent, NodePair* out)
{
    TavinNode* builtIn = nullptr;
    CreateBuiltInNode(info, parent[0], host_, &builtIn);
    TavinNode* plugin = nullptr;
    if (plugin_ && plugin_->IsLoaded()) {
        try {
            plugin = plugin_->CreateConfigGroup(info, parent[1], host_);
        } catch (...) {
            // `*out` is not written yet, so the caller could not release the built-in node.
            if (builtIn)
                builtIn->Destroy();
            throw;
        }
    }
    *out = { builtIn, plugin };
    AddPageReferences(*out);
}

void CConfigManager::AddPageReferences(const NodePair& pair)
{
    for (int i = 0; i < 2; ++i) {
        TavinNode* node = pair[i];
        // A node already counted is skipped, so calling this twice for a pair does not raise its
        // references.
        if (!node || counted_[i].count(node))
            continue;
        int ids[kTAVIN_MAX_PAGES] = {};
        int count = 0;
        if (TavinNode_ReadPages(node, ids, &count) <= 0) {
            // Its tabs will fail and be reported when shown; it holds no page.
            DebugMessage("CConfigManager: a node's page list could not be read");
            // The empty list marks the node as counted, so its release gives back nothing.
            counted_[i][node] = {};
            continue;
        }
        std::vector<int>& listed = counted_[i][node];
        for (int k = 0; k < count; ++k) {
            // A node that lists an id twice holds one reference to it.
            if (std::find(listed.begin(), listed.end(), ids[k]) != listed.end())
                continue;
            listed.push_back(ids[k]);
            // Ids 5, 5, 7 add one reference to 5 and one to 7; a second node listing 7 brings that
            // to 2. The entry may have no page yet.
            ++caches_[i][ids[k]].references;
        }
    }
}

int CConfigManager::References(int provider, int pageId) const
{
    auto it = caches_[provider].find(pageId);
    return it == caches_[provider].end() ? 0 : it->second.references;
}

int CConfigManager::CachedPages(int provider) const
{
    int made = 0;
    // An entry can exist for its references alone, so only those with a page count.
    for (const auto& [id, entry] : caches_[provider])
        made += entry.page ? 1 : 0;
    return made;
}

int CConfigManager::TabCount() const
{
    return tabs_->count();
}

void CConfigManager::SetNodePair(NodePair pair)
{
    ClearTabs();
    try {
        for (int i = 0; i < 2; ++i) {
            // Recorded before the tabs are added: if adding them fails, the node still counts as
            // shown and ReleasePageReferences clears its tabs.
            shownPair_[i] = pair[i];
            if (pair[i])
                AddConfigGroupToTab(pair[i], i);
        }
    } catch (...) {
        if (tabs_->count() > 0)
            SelectTab(0);
        if (host_)
            host_->SetNodes(shownPair_[0], shownPair_[1]);
        UpdateButtons();
        throw;
    }
    if (tabs_->count() > 0)
        SelectTab(0);
    if (host_)
        host_->SetNodes(shownPair_[0], shownPair_[1]);
    UpdateButtons();
}

void CConfigManager::AddConfigGroupToTab(TavinNode* node, int provider)
{
    int ids[kTAVIN_MAX_PAGES] = {};
    int count = 0;
    CheckStatus(TavinNode_ReadPages(node, ids, &count), "CConfigManager::AddConfigGroupToTab", __LINE__);
    auto& cache = caches_[provider];
    for (int i = 0; i < count; ++i) {
        // Another node with the same id has already had the page made; it is reused.
        if (cache[ids[i]].page)
            continue;
        TavinPage* page = nullptr;
        if (provider == 0) {
            CheckStatus(
                CreateBuiltInPage(ids[i], host_, &page), "CConfigManager::AddConfigGroupToTab", __LINE__);
        } else {
            if (!plugin_)
                throw std::runtime_error("No plug-in loaded");
            page = plugin_->CreateConfigPage(ids[i], host_);
        }
        QWidget* window = nullptr;
        if (page && page->GetHwnd(&window) > 0 && window) {
            window->hide();
            window->raise();
        }
        cache[ids[i]].page = page;
    }
    // Tabs come after all the pages exist, so a page that cannot be made leaves no tab of this
    // node, while the pages made before it stay cached.
    for (int i = 0; i < count; ++i)
        AddConfigPageToTab(node, cache[ids[i]].page);
}

void CConfigManager::AddConfigPageToTab(TavinNode* node, TavinPage* page)
{
    char name[256] = "";
    CheckStatus(page->GetName(name, sizeof(name)), "CConfigManager::AddConfigPageToTab", __LINE__);
    name[sizeof(name) - 1] = '\0';
    const QString text = QString::fromUtf8(name);
    // After the last tab of the same name, else at the end.
    int position = tabs_->count();
    // Searched from the end to keep equal names together: with tabs "A", "B", a new "A" matches at
    // 0 and goes to position 1, giving "A", "A", "B".
    for (int i = tabs_->count() - 1; i >= 0; --i) {
        if (tabs_->tabText(i) == text) {
            position = i + 1;
            break;
        }
    }
    // The first tab inserted becomes current and signals it; without the flag SelectTab would run
    // before the other tabs are in place. The record goes in at the same position as the tab.
    selecting_ = true;
    records_.insert(records_.begin() + position, TabRecord { node, page });
    tabs_->insertTab(position, text);
    selecting_ = false;
}

void CConfigManager::HideShownPage()
{
    if (!shownPage_)
        return;
    QWidget* window = nullptr;
    shownPage_->GetHwnd(&window);
    if (host_)
        host_->DeactivatePage(shownPage_);
    if (window)
        window->hide();
    shownPage_ = nullptr;
}

void CConfigManager::ClearTabs()
{
    HideShownPage();
    // Removing the current tab can make another one current; the flag keeps SelectTab from
    // activating a page that is about to lose its tab.
    selecting_ = true;
    while (tabs_->count() > 0)
        tabs_->removeTab(tabs_->count() - 1);
    selecting_ = false;
    records_.clear();
}

// Tabs must be cleared first, as records_ and shownPage_ would otherwise point to destroyed pages.
// The counts go too, so a node released later finds no entry and lowers nothing.
void CConfigManager::DestroyAllPages()
{
    for (auto& cache : caches_) {
        for (auto& [id, entry] : cache) {
            if (entry.page)
                entry.page->Destroy();
        }
        cache.clear();
    }
    for (auto& counted : counted_)
        counted.clear();
}

void CConfigManager::Clear()
{
    ClearTabs();
    shownPair_ = { nullptr, nullptr };
    if (host_)
        host_->SetNodes(nullptr, nullptr);
    DestroyAllPages();
}

void CConfigManager::ReleasePageReferences(NodePair pair)
{
    bool shown = false;
    // One common node on the same side is enough for the pair to count as shown.
    for (int i = 0; i < 2; ++i)
        shown = shown || (pair[i] && pair[i] == shownPair_[i]);
    if (shown) {
        // Nothing of the pair may stay shown: tabs first, then the host forgets it.
        ClearTabs();
        shownPair_ = { nullptr, nullptr };
        if (host_)
            host_->SetNodes(nullptr, nullptr);
    }
    for (int i = 0; i < 2; ++i) {
        TavinNode* node = pair[i];
        if (!node)
            continue;
        if (host_)
            host_->ForgetNode(node);
        auto counted = counted_[i].find(node);
        if (counted == counted_[i].end())
            continue;
        for (int id : counted->second) {
            auto entry = caches_[i].find(id);
            // Going from 2 to 1 keeps the page; going from 1 to 0 removes the entry and destroys
            // the page.
            if (entry == caches_[i].end() || --entry->second.references > 0)
                continue;
            // Copied out because `entry` is invalid after the erase, which comes first so that the
            // cache never holds a destroyed page.
            TavinPage* page = entry->second.page;
            caches_[i].erase(entry);
            // Unreferenced by any node, so by no tab; the host lets go of it first.
            if (page && host_ && host_->CurrentPage() == page)
                host_->DeactivatePage(page);
            if (page)
                page->Destroy();
        }
        counted_[i].erase(counted);
    }
    UpdateButtons();
}

void CConfigManager::PlacePage(QWidget* window)
{
    // Changing the parent hides a widget, so SelectTab calls show after this.
    if (window->parentWidget() != area_)
        window->setParent(area_);
    window->setGeometry(area_->contentsRect());
}

void CConfigManager::SelectTab(int index)
{
    if (index < 0 || index >= static_cast<int>(records_.size()))
        return;
    // Runs even when the same tab is selected again: its page is then deactivated and activated
    // anew.
    HideShownPage();
    const TabRecord record = records_[static_cast<size_t>(index)];
    QWidget* window = nullptr;
    if (record.page && record.page->GetHwnd(&window) > 0 && window) {
        PlacePage(window);
        window->show();
        window->raise();
    }
    shownPage_ = record.page;
    // Already equal when the tab bar's own signal led here; a call from code has to move the bar.
    if (tabs_->currentIndex() != index) {
        selecting_ = true;
        tabs_->setCurrentIndex(index);
        selecting_ = false;
    }
    // The node goes along with the page because one page can serve several nodes.
    if (host_)
        host_->ActivatePage(record.node, record.page);
}

void CConfigManager::SetRunning(int running)
{
    running_ = running;
    UpdateButtons();
    tabs_->setEnabled(running == 0);
}

kStatus CConfigManager::StartCurrentPage()
{
    return shownPage_ ? shownPage_->OnStart() : kOK;
}

kStatus CConfigManager::StopCurrentPage()
{
    return shownPage_ ? shownPage_->OnStop() : kOK;
}

// Asks the host at the moment of the call and nothing here watches it, so call this after a change
// to what is modified or running.
void CConfigManager::UpdateButtons()
{
    const bool modified = host_ && host_->HasModifiedPages();
    apply_->setEnabled(modified && running_ == 0);
    discard_->setEnabled(modified && running_ == 0);
    tabs_->setEnabled(running_ == 0);
}

void CConfigManager::OnApply()
{
    if (host_)
        host_->ApplyAll();
    // Asks the host again, so the buttons stay enabled if pages are still modified.
    UpdateButtons();
}

void CConfigManager::OnDiscard()
{
    if (host_)
        host_->DiscardAll();
    UpdateButtons();
}
