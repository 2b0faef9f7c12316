// The visualizer tabs: each view is a kMultiView container of the controls library in a
// tab, or torn off into its own top-level CVisualizerFrame until that frame is closed.
// Data objects for the views arrive from any thread as pending items (one per view,
// the newest wins); a 20 ms timer on the UI thread offers each pending item to its
// visualizer and keeps a refused one for the next tick. The manager also saves the shown
// data of every view into a view file "*.kdat" and loads such a file back.
//
// Groups: 0 for the processing mode's views, the plug-in's own and loaded views; 1 for
// the status views. Lock order: the engine lock (when held) before this manager's lock.
#ifndef TAVIN_CLIENT_VISUALIZERMANAGER_H
#define TAVIN_CLIENT_VISUALIZERMANAGER_H

#include <QWidget>
#include <corra/pipe.h>
#include <corra/types.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <vexal/kMultiView.h>

class CTabCtrlEx;
class CVisualizerFrame;
class QStackedLayout;
class QTimer;

class CVisualizerManager : public QWidget {
    Q_OBJECT
public:
    // Makes a view container of `type` as a child of `parent`; kMultiView::Construct by
    // default. Tests put their own visualizers in here.
    using ViewFactory
        = std::function<kStatus(kMultiView** view, kVisualizerType type, QWidget* parent, unsigned id)>;

    static constexpr int kHandOverPeriod_ms = 20;
    static constexpr int kMaxNameLength = 15;

    explicit CVisualizerManager(QWidget* parent = nullptr);
    ~CVisualizerManager() override;

    void SetViewFactory(ViewFactory factory) { factory_ = std::move(factory); }

    // Adds a view named `name` (cut to 15 characters) in `group`; its tab goes before the
    // first tab of a greater group. False when the container cannot be made.
    bool AddVisualizer(const char* name, kVisualizerType type, int group);
    bool AddVisualizerFromDisplay(const kPipeDisplay* display, int group);
    // The first view of that name and group; nothing when there is none.
    void RemoveVisualizer(const char* name, int group);
    // Every view of `group` (-1: every group).
    void RemoveVisualizers(int group);
    // Index in the list of all views, -1 when none has that name and group.
    int FindVisualizer(const char* name, int group) const;
    kVisualizer* GetVisualizer(int index) const;
    int Count() const;
    std::string NameAt(int index) const;
    int GroupAt(int index) const;
    bool IsFloating(int index) const;
    bool HasPending(int index) const;

    void SetOnline(bool online) { online_ = online; }
    bool IsOnline() const { return online_; }

    // Any thread. Takes `object`: it becomes the pending item of its view, or is disposed
    // of when no view fits. Slot 0 with a label: the view of that name in `group` (-1:
    // any); otherwise the index-th view counting only views of `group` (-1: all views).
    void SetVisualizerData(kObject object, int index, int group);
    // SetVisualizerData for every non-null item of `list`, then the list object goes.
    void SetVisualizerDataList(kArrayList list, int index, int group);

    // The 20 ms hand-over of pending items (UI thread).
    void HandOver();

    // Writes the view file; throws corra_exception. An existing file is replaced only
    // once the new one is complete.
    void SaveView(const std::string& path);
    // Reads a view file and replaces every view with its views. Refused while online or
    // for a file of another kind or version (logged, false); throws std::runtime_error
    // "Invalid data" for malformed content or corra_exception when the file cannot be
    // opened. A refused file changes nothing. A view that cannot be made is reported as
    // an alert and kept in its place without a tab, its item unchanged, so that the next
    // save writes it back.
    bool LoadView(const std::string& path);

    CTabCtrlEx* TabBar() const { return tabs_; }
    // Tears tab `tab` off into its own frame.
    void TearOff(int tab);
    // Puts the view of `frame` back into a tab (the frame is closing).
    void Dock(CVisualizerFrame* frame);
    CVisualizerFrame* FrameAt(int index) const;
    // Closes every torn-off frame, docking its view: the main window calls it as it closes,
    // so no frame outlives it on the screen.
    void CloseFrames();

private:
    struct Entry {
        std::string name;
        int group = 0;
        bool floating = false;
        kMultiView* view = nullptr;
        kVisualizer* visualizer = nullptr;
        QWidget* window = nullptr;
        CVisualizerFrame* frame = nullptr;
        kObject pending = kNULL;
        // A loaded view whose container could not be made (view is null): the file's
        // type and item, written back by SaveView.
        kVisualizerType keptType = kVISUALIZER_MESH;
        kObject kept = kNULL;
    };

    // A container of `type`, or null when it cannot be made.
    kMultiView* MakeView(kVisualizerType type);
    std::unique_ptr<Entry> NewEntry(const char* name, int group, kMultiView* view) const;
    // Puts the entry's window into the tab area, hidden, and its tab at `position`.
    void AddTab(int position, Entry* entry);
    Entry* EntryOfTab(int tab) const;
    int TabOfEntry(const Entry* entry) const;
    int IndexOf(const Entry* entry) const;
    void RemoveEntry(Entry* entry);
    void ShowTab(int tab);
    void InsertTab(int position, Entry* entry);

    ViewFactory factory_;
    CTabCtrlEx* tabs_ = nullptr;
    QWidget* area_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QTimer* timer_ = nullptr;
    bool online_ = false;

    // Guards the list and the pending items; the widgets are touched on the UI thread only.
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

// A torn-off view in its own top-level window; closing it docks the view again. It never
// keeps the program running on its own: it closes with the main window.
class CVisualizerFrame : public QWidget {
    Q_OBJECT
public:
    CVisualizerFrame(CVisualizerManager* manager, QWidget* view);

    QWidget* View() const { return view_; }
    // The manager removes the view itself: closing must not dock it.
    void Detach() { manager_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CVisualizerManager* manager_;
    QWidget* view_;
};

#endif
