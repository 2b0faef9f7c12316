/*
 * Keeps a list of views, shown as tabs over a stacked area or torn off into frames of their own.
 * New data is parked in the entry's pending slot, and a timer passes it on to the view, so a
 * producer does not call the view itself. The mutex covers the list and the entry fields that the
 * locked accessors read; tabs and widgets belong to the GUI thread. Each tab carries a pointer to
 * its entry, so a tab has to go before its entry does. Saving and loading use the same list,
 * including entries whose view could not be made.
 */
#include "VisualizerManager.h"

#include "CTabCtrlEx.h"
#include "CheckStatus.h"
#include "LogMessages.h"
#include <corra/ObjectHolder.h>
#include "ViewFile.h"

#include <QCloseEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/serializer.h>
#include <cstring>
#include <stdexcept>

namespace {

constexpr unsigned kFirstViewId = 10000;

// Entries store names cut to this length, so searches must cut the wanted name the same way or a
// long one would not match.
std::string CutName(const char* name)
{
    std::string text = name ? name : "";
    if (text.size() > CVisualizerManager::kMaxNameLength)
        text.resize(CVisualizerManager::kMaxNameLength);
    return text;
}

} // namespace

// Takes the view's window into a top-level window of its own. Closing does not delete the frame,
// because the manager first has to move the view back out of it and deletes the frame itself.
CVisualizerFrame::CVisualizerFrame(CVisualizerManager* manager, QWidget* view)
    : QWidget(nullptr, Qt::Window)
    , manager_(manager)
    , view_(view)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A torn-off view goes with the main window: it must not keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle("Visualizer frame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(this);
    layout->addWidget(view);
    // Changing a widget's parent hides it in Qt, so it must be shown again.
    view->show();
}

void CVisualizerFrame::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (manager_) {
        // The pointer is cleared before docking, so a further close event on this frame does not
        // dock it twice.
        CVisualizerManager* manager = manager_;
        manager_ = nullptr;
        manager->Dock(this);
    }
}

CVisualizerManager::CVisualizerManager(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("VisualizerManager");
    // The default way of making views, kept as a replaceable function. The 10 x 10 rectangle is
    // just a start size; the stacked layout gives the window its real one.
    factory_ = [](kMultiView** view, kVisualizerType type, QWidget* parent, unsigned id) {
        const kRect32s rect { 0, 0, 10, 10 };
        return kMultiView::Construct(view, type, 0, 0, &rect, parent, id);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs_ = new CTabCtrlEx(this);
    tabs_->setObjectName("101");
    tabs_->setExpanding(false);
    area_ = new QWidget(this);
    stack_ = new QStackedLayout(area_);
    layout->addWidget(tabs_);
    layout->addWidget(area_, 1);

    tabs_->SetTearOffQuery([](int, const QPoint&) { return true; });
    connect(tabs_, &CTabCtrlEx::tearOff, this, [this](int tab, const QPoint&) {
        // Deferred: the tab bar is inside its own mouse handler.
        QMetaObject::invokeMethod(
            this, [this, tab] { TearOff(tab); }, Qt::QueuedConnection);
    });
    // Qt reports a change of the current tab only when the index really changes, which is why
    // several methods also call ShowTab themselves.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) { ShowTab(tab); });

    timer_ = new QTimer(this);
    timer_->setInterval(kHandOverPeriod_ms);
    connect(timer_, &QTimer::timeout, this, [this] { HandOver(); });
    timer_->start();
}

CVisualizerManager::~CVisualizerManager()
{
    // The timer stops first so that no hand-over can start while the entries are taken down.
    timer_->stop();
    RemoveVisualizers(-1);
}

CVisualizerManager::Entry* CVisualizerManager::EntryOfTab(int tab) const
{
    if (tab < 0 || tab >= tabs_->count())
        return nullptr;
    // The tab data is the entry's address as an integer. It stays right while the list grows or
    // shifts, because the list holds unique_ptrs and the entries themselves do not move.
    return reinterpret_cast<Entry*>(tabs_->tabData(tab).value<quintptr>());
}

// Gives -1 for an entry without a tab, which is the case while its view is torn off.
int CVisualizerManager::TabOfEntry(const Entry* entry) const
{
    for (int tab = 0; tab < tabs_->count(); ++tab) {
        if (EntryOfTab(tab) == entry)
            return tab;
    }
    return -1;
}

// Takes no lock itself: AddVisualizer and RemoveEntry call it with the mutex held, and locking a
// std::mutex twice in one thread is not allowed.
int CVisualizerManager::IndexOf(const Entry* entry) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].get() == entry)
            return static_cast<int>(i);
    }
    return -1;
}

void CVisualizerManager::InsertTab(int position, Entry* entry)
{
    // The first tab inserted becomes current at once, and its signal would arrive before the tab
    // data is set. The signals are held back, and callers show the tab afterwards.
    const QSignalBlocker block(tabs_);
    const int tab = tabs_->insertTab(position, QString::fromStdString(entry->name));
    tabs_->setTabData(tab, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
}

kMultiView* CVisualizerManager::MakeView(kVisualizerType type)
{
    kMultiView* view = nullptr;
    // The window id follows from the list length, so with two entries present the next view gets
    // 10002.
    if (!factory_ || factory_(&view, type, area_, kFirstViewId + static_cast<unsigned>(entries_.size())) <= 0)
        return nullptr;
    return view;
}

std::unique_ptr<CVisualizerManager::Entry> CVisualizerManager::NewEntry(
    const char* name, int group, kMultiView* view) const
{
    auto entry = std::make_unique<Entry>();
    entry->name = CutName(name);
    entry->group = group;
    entry->view = view;
    if (view) {
        entry->visualizer = view->Visualizer();
        entry->window = view->Window();
    }
    return entry;
}

void CVisualizerManager::AddTab(int position, Entry* entry)
{
    if (entry->window) {
        stack_->addWidget(entry->window);
        // The window stays hidden until ShowTab brings it up.
        entry->window->hide();
    }
    InsertTab(position, entry);
}

bool CVisualizerManager::AddVisualizer(const char* name, kVisualizerType type, int group)
{
    // A new tab goes behind the tabs of its own and lower groups. With tabs of groups 0, 0 and 2,
    // a view of group 1 gets position 2, before the first larger group.
    int position = tabs_->count();
    for (int tab = 0; tab < tabs_->count(); ++tab) {
        if (EntryOfTab(tab)->group > group) {
            position = tab;
            break;
        }
    }
    kMultiView* view = MakeView(type);
    if (!view)
        return false;

    std::unique_ptr<Entry> entry = NewEntry(name, group, view);
    // The raw pointer is taken now because `entry` is empty after the move into the list.
    Entry* added = entry.get();
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto at = entries_.begin();
        // Tab positions and list indexes differ while views are torn off, so the place in the list
        // is found through the neighbouring tab's entry. For a list A, B, C with B floating,
        // inserting before C means tab 1 but list index 2.
        if (position < tabs_->count())
            at = entries_.begin() + IndexOf(EntryOfTab(position));
        else if (tabs_->count() > 0)
            at = entries_.begin() + IndexOf(EntryOfTab(tabs_->count() - 1)) + 1;
        entries_.insert(at, std::move(entry));
    }
    AddTab(position, added);
    tabs_->setCurrentIndex(0);
    // If tab 0 was current already, no signal has come, so the view is brought up here.
    ShowTab(tabs_->currentIndex());
    return true;
}

bool CVisualizerManager::AddVisualizerFromDisplay(const kPipeDisplay* display, int group)
{
    return display && AddVisualizer(display->name, static_cast<kVisualizerType>(display->type), group);
}

// Takes the entry out of the user interface first, then out of the list, and frees its data last.
// The pointer passed in is invalid afterwards.
void CVisualizerManager::RemoveEntry(Entry* entry)
{
    if (entry->floating && entry->frame) {
        CVisualizerFrame* frame = entry->frame;
        frame->Detach();
        frame->hide();
        // Deletion waits for the event loop, so a frame still handling an event is not destroyed
        // under itself.
        frame->deleteLater();
        entry->frame = nullptr;
    } else {
        const int tab = TabOfEntry(entry);
        if (tab >= 0) {
            // When the last tab is the current one, the selection moves left while signals still
            // work: of three tabs with index 2 current, tab 1 is shown before tab 2 goes.
            if (tab == tabs_->currentIndex() && tab == tabs_->count() - 1 && tab > 0)
                tabs_->setCurrentIndex(tab - 1);
            const QSignalBlocker block(tabs_);
            tabs_->removeTab(tab);
        }
    }
    if (entry->window)
        stack_->removeWidget(entry->window);
    kObject pending = kNULL;
    kObject kept = kNULL;
    {
        // Emptying the slots and erasing the entry happen under one lock, so neither
        // SetVisualizerData nor HandOver can meet an entry that is half removed.
        std::lock_guard<std::mutex> guard(lock_);
        pending = std::exchange(entry->pending, kObject(kNULL));
        kept = std::exchange(entry->kept, kObject(kNULL));
        const int index = IndexOf(entry);
        kMultiView* view = entry->view;
        // `owned` keeps the entry alive to the end of this block; without it the erase would free
        // the entry whose window is still used below.
        std::unique_ptr<Entry> owned = std::move(entries_[index]);
        entries_.erase(entries_.begin() + index);
        if (view && view->Destroy() <= 0 && entry->window)
            entry->window->hide(); // kept by the library; at least out of sight
    }
    // Both objects still belonged to the entry, as a pending one had not been taken by its view.
    // They are freed outside the lock so that a large one does not hold up other callers.
    for (kObject item : { pending, kept }) {
        if (item)
            kData_Dispose(item);
    }
}

// Removes the first entry with this name and group; further ones of the same name stay. No match
// is not an error.
void CVisualizerManager::RemoveVisualizer(const char* name, int group)
{
    const std::string wanted = CutName(name);
    Entry* found = nullptr;
    for (const auto& entry : entries_) {
        if (entry->name == wanted && entry->group == group) {
            found = entry.get();
            break;
        }
    }
    if (!found)
        return;
    RemoveEntry(found);
    ShowTab(tabs_->currentIndex());
}

void CVisualizerManager::RemoveVisualizers(int group)
{
    // Runs backwards because RemoveEntry erases from the list: the indexes still to be visited lie
    // below the erased one and do not shift.
    for (size_t i = entries_.size(); i-- > 0;) {
        if (group == -1 || entries_[i]->group == group)
            RemoveEntry(entries_[i].get());
    }
    if (tabs_->count() > 0) {
        tabs_->setCurrentIndex(0);
        ShowTab(0);
    }
}

// The returned index is a position in the whole list, floating views included, and holds only
// until the list changes.
int CVisualizerManager::FindVisualizer(const char* name, int group) const
{
    const std::string wanted = CutName(name);
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->name == wanted && entries_[i]->group == group)
            return static_cast<int>(i);
    }
    return -1;
}

// Null stands for an index out of range and also for an entry without a view.
kVisualizer* CVisualizerManager::GetVisualizer(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index]->visualizer : nullptr;
}

// Counts entries rather than tabs, so the number can be larger than what the tab bar shows.
int CVisualizerManager::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(entries_.size());
}

std::string CVisualizerManager::NameAt(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index]->name : std::string();
}

int CVisualizerManager::GroupAt(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index]->group : -1;
}

bool CVisualizerManager::IsFloating(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(entries_.size()) && entries_[index]->floating;
}

bool CVisualizerManager::HasPending(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(entries_.size()) && entries_[index]->pending;
}

CVisualizerFrame* CVisualizerManager::FrameAt(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index]->frame : nullptr;
}

// Takes ownership of the object whatever happens: it is parked with a view or disposed of. The
// entry is chosen by label or by position, and the view receives the object later, in HandOver.
void CVisualizerManager::SetVisualizerData(kObject object, int index, int group)
{
    if (!object)
        return;
    kObject replaced = kNULL;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Entry* target = nullptr;
        const char* label = kData_Label(object);
        // The label decides only when the index is 0 and the label is not empty. Otherwise `index`
        // counts within the group: for entries of groups 0, 1 and 1, index 1 in group 1 is the
        // third entry.
        if (index != 0 || !label || !*label) {
            int position = 0;
            for (const auto& entry : entries_) {
                if (group != -1 && entry->group != group)
                    continue;
                if (position++ == index) {
                    target = entry.get();
                    break;
                }
            }
        } else {
            const std::string name = CutName(label);
            // If no name matches the label, there is no fallback to the first view, and the object
            // is disposed of.
            for (const auto& entry : entries_) {
                if (entry->name == name && (group == -1 || entry->group == group)) {
                    target = entry.get();
                    break;
                }
            }
        }
        // A view that could not be made takes nothing: it keeps what it was loaded with.
        if (!target || !target->visualizer)
            replaced = object;
        else
            replaced = std::exchange(target->pending, object);
    }
    // Disposed of outside the lock: a big object takes a while.
    if (replaced)
        kData_Dispose(replaced);
}

// Passes the same index on for each item. With index 0 the labels spread the items over the views;
// with another index they all go to one view, where a later item replaces an earlier one still
// waiting.
void CVisualizerManager::SetVisualizerDataList(kArrayList list, int index, int group)
{
    if (!list)
        return;
    const kSize count = kArrayList_Count(list);
    for (kSize i = 0; i < count; ++i) {
        kObject item = *static_cast<kObject*>(kArrayList_At(list, i));
        if (item)
            SetVisualizerData(item, index, group);
    }
    // The items belong to the views now; only the list itself goes.
    kArrayList_Destroy(list);
}

// Runs at each timer tick with the lock held. A view that accepts the object owns it from then on,
// so the slot is cleared without disposing; if it refuses, the object stays and is offered again
// at the next tick unless newer data has replaced it.
void CVisualizerManager::HandOver()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& entry : entries_) {
        if (entry->pending && entry->visualizer && entry->visualizer->SetData(entry->pending) > 0)
            entry->pending = kNULL;
    }
}

void CVisualizerManager::ShowTab(int tab)
{
    // With no tabs the current index is -1, for which EntryOfTab gives null, and nothing is shown.
    Entry* entry = EntryOfTab(tab);
    if (entry && entry->window && !entry->floating) {
        stack_->setCurrentWidget(entry->window);
        entry->window->show();
        entry->window->raise();
        entry->window->update();
    }
}

// Moves the window from the stack into a new frame and drops its tab, while the entry keeps its
// place in the list for docking later. The tab number is checked here, since the call arrives
// through the event queue.
void CVisualizerManager::TearOff(int tab)
{
    Entry* entry = EntryOfTab(tab);
    if (!entry || !entry->window)
        return;
    stack_->removeWidget(entry->window);
    auto* frame = new CVisualizerFrame(this, entry->window);
    frame->setWindowTitle(QString::fromStdString(entry->name));
    const QRect area(mapToGlobal(QPoint(0, 0)), size());
    // The frame opens at the size of this widget, 50 pixels below it, which leaves the tab bar's
    // place visible.
    frame->setGeometry(area.translated(0, 50));
    {
        std::lock_guard<std::mutex> guard(lock_);
        entry->floating = true;
        entry->frame = frame;
    }
    {
        // The removal is silent, and the neighbour is selected explicitly afterwards.
        const QSignalBlocker block(tabs_);
        tabs_->removeTab(tab);
    }
    frame->show();
    if (tabs_->count() > 0) {
        // The tab that moved into the gap is chosen, or the new last one: of four tabs, removing 1
        // selects 1, and removing 3 selects 2.
        const int next = std::min(tab, tabs_->count() - 1);
        tabs_->setCurrentIndex(next);
        ShowTab(next);
    }
}

// Reverses TearOff for the entry that owns this frame; a frame no entry refers to is ignored.
void CVisualizerManager::Dock(CVisualizerFrame* frame)
{
    Entry* entry = nullptr;
    for (const auto& candidate : entries_) {
        if (candidate->frame == frame)
            entry = candidate.get();
    }
    if (!entry)
        return;
    // The window has to leave the frame before the frame is deleted, because Qt destroys child
    // widgets along with their parent.
    entry->window->setParent(area_);
    stack_->addWidget(entry->window);
    {
        std::lock_guard<std::mutex> guard(lock_);
        entry->floating = false;
        entry->frame = nullptr;
    }
    // Dock is called from the frame's own closeEvent, so the frame must outlive this call.
    frame->deleteLater();

    // Back before the first tab whose view comes after this one in the list.
    const int index = IndexOf(entry);
    int position = tabs_->count();
    // The list order decides: for A, B, C, D with B and C torn off, the tabs are A and D, and
    // docking B finds D at tab 1 and goes in there.
    for (int tab = 0; tab < tabs_->count(); ++tab) {
        if (IndexOf(EntryOfTab(tab)) > index) {
            position = tab;
            break;
        }
    }
    InsertTab(position, entry);
    tabs_->setCurrentIndex(position);
    ShowTab(position);
    tabs_->update();
}

void CVisualizerManager::CloseFrames()
{
    // Closing a frame docks it and clears the entry's frame pointer, so the frames are collected
    // before the first of them is closed.
    std::vector<CVisualizerFrame*> frames;
    for (const auto& entry : entries_) {
        if (entry->frame)
            frames.push_back(entry->frame);
    }
    for (CVisualizerFrame* frame : frames)
        frame->close();
}

// Writes the header, the types and the data items in the order ViewFile_Read expects. The lock is
// held throughout, so the list cannot change in between, and a failed step throws.
void CVisualizerManager::SaveView(const std::string& path)
{
    const char* where = "CVisualizerManager::SaveView";
    std::lock_guard<std::mutex> guard(lock_);
    ObjectHolder header(ObjectHolder::kDisposeContents);
    ObjectHolder types(ObjectHolder::kDisposeContents);
    ObjectHolder items(ObjectHolder::kDisposeContents);
    CheckStatus(kString_Construct(header.HandlePtr(), kViewFileHeader), where, __LINE__);
    CheckStatus(kArrayList_Construct(types.HandlePtr(), kTYPE_32S, entries_.size()), where, __LINE__);
    CheckStatus(kArrayList_Construct(items.HandlePtr(), kTYPE_OBJECT, entries_.size()), where, __LINE__);
    CheckStatus(kData_SetLabel(types, "Types"), where, __LINE__);
    CheckStatus(kData_SetLabel(items, "DataItems"), where, __LINE__);
    for (const auto& entry : entries_) {
        k32s type = entry->keptType;
        void* data = nullptr;
        if (entry->kept) {
            kObject copy = kNULL;
            // The entry goes on owning its kept data, so the file list gets a clone that can be
            // disposed of with it.
            CheckStatus(kData_Clone(&copy, entry->kept), where, __LINE__);
            data = copy;
        } else if (entry->visualizer) {
            type = entry->visualizer->Type();
            CheckStatus(entry->visualizer->CurrentData(&data), where, __LINE__);
        }
        // An entry without data is left out of both lists, so their counts stay equal, as reading
        // requires.
        if (!data)
            continue;
        ObjectHolder clone(static_cast<kObject>(data), ObjectHolder::kDisposeContents);
        kObject item = clone.Get();
        CheckStatus(kArrayList_Add(items, &item), where, __LINE__);
        // The holder lets go only after the list has taken the item; before that, a throw still
        // frees the clone through it.
        clone.Release();
        CheckStatus(kArrayList_Add(types, &type), where, __LINE__);
    }
    // Written beside the target and renamed over it once complete.
    ObjectHolder file;
    ObjectHolder serializer;
    CheckStatus(kFile_Construct(file.HandlePtr(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE), where,
        __LINE__);
    CheckStatus(kSerializer_Construct(serializer.HandlePtr(), file), where, __LINE__);
    CheckStatus(kSerializer_Write(serializer, header), where, __LINE__);
    CheckStatus(kSerializer_Write(serializer, types), where, __LINE__);
    CheckStatus(kSerializer_Write(serializer, items), where, __LINE__);
    // The serializer writes through the file, so it is ended before the commit that completes the
    // file.
    serializer.Reset();
    CheckStatus(kFile_Commit(file), where, __LINE__);
}

// Replaces all views with those of the file. Being online or having a foreign header is logged and
// gives false, while a file that cannot be opened or holds invalid data throws.
bool CVisualizerManager::LoadView(const std::string& path)
{
    const char* where = "CVisualizerManager::LoadView";
    if (online_) {
        LogErrorMessage("Cannot load view while in online mode");
        return false;
    }
    ObjectHolder file;
    CheckStatus(kFile_Construct(file.HandlePtr(), path.c_str(), kFILE_MODE_READ), where, __LINE__);
    std::vector<ViewFileView> views;
    switch (ViewFile_Read(file, views)) {
    case ViewFileStatus::kOk:
        break;
    case ViewFileStatus::kNotAViewFile:
        LogErrorMessage("Invalid data type or version");
        return false;
    case ViewFileStatus::kInvalidData:
        throw std::runtime_error("Invalid data");
    }

    // The present views go only after the file has been read and checked, so a refused file leaves
    // them in place.
    RemoveVisualizers(-1);
    // The views go into the list in file order, each with its own item, so items with
    // equal or empty labels still reach their own views and a save writes the file back.
    for (const ViewFileView& view : views) {
        const char* label = kData_Label(view.data);
        kMultiView* container = MakeView(view.type);
        std::unique_ptr<Entry> entry = NewEntry(label ? label : "", 0, container);
        Entry* added = entry.get();
        if (container) {
            // The data waits in the pending slot like live data and reaches the view at the next
            // hand-over. The slot is filled before the entry joins the list, so this needs no
            // lock.
            entry->pending = view.data;
        } else {
            // Without a view, type and data stay in the entry itself, which lets SaveView write
            // them back at the same place in the order. Such an entry gets no tab here.
            entry->keptType = view.type;
            entry->kept = view.data;
            LogAlertMessage("Could not create view \"%s\"; its data is kept and saved with the views",
                entry->name.c_str());
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            entries_.push_back(std::move(entry));
        }
        if (container)
            AddTab(tabs_->count(), added);
    }
    if (tabs_->count() > 0) {
        tabs_->setCurrentIndex(0);
        // Selecting tab 0 gives no signal when it is current already, so the first view is shown
        // directly.
        ShowTab(0);
    }
    return true;
}
