/*
 * Tests how the view manager keeps its views, routes data to them and stores them in view files.
 * Most cases use recording views: SetVisualizerData leaves an object pending, HandOver offers it
 * to the view, and the recorder then shows what arrived. Data must therefore be handed over before
 * it is checked or saved. View files are written to a temporary directory and loaded again, both
 * intact and deliberately damaged. The last cases use the library's real views, or run the event
 * loop with a visible window.
 */
#include "VisualizerManager.h"

#include "CTabCtrlEx.h"
#include "RecordingView.h"
#include "ViewFile.h"
#include "core/CoreTestSupport.h"
#include "kInfoLog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <corra/containers.h>
#include <corra/graphic.h>
#include <corra/image.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/serializer.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <vector>
#include <vexal/kChart.h>
#include <vexal/kDisplay.h>

namespace {

class Views : public ::testing::Test {
protected:
    // The factory is replaced before a test adds its first view, so the fixture's views are
    // recorders from the start.
    void SetUp() override { UseRecordingViews(manager); }

    // "Image" and "Plot" (group 0) and the status views "Events" and "Health" (group 1),
    // the status views added first as the client does.
    void AddStandardViews()
    {
        // Group 0 is placed in front whatever the order of adding, so the indices used by the
        // tests are Image 0, Plot 1, Events 2 and Health 3.
        ASSERT_TRUE(manager.AddVisualizer("Events", kVISUALIZER_PROPERTY_TABLE, 1));
        ASSERT_TRUE(manager.AddVisualizer("Health", kVISUALIZER_PROPERTY_TABLE, 1));
        ASSERT_TRUE(manager.AddVisualizer("Image", kVISUALIZER_DISPLAY, 0));
        ASSERT_TRUE(manager.AddVisualizer("Plot", kVISUALIZER_CHART, 0));
    }

    // Names in index order, including views that have no tab because they are torn off or could
    // not be made.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < manager.Count(); ++i)
            names.push_back(manager.NameAt(i));
        return names;
    }

    // Titles of the docked views only. Comparing them with Names() shows whether the tab bar and
    // the manager's list agree.
    std::vector<std::string> TabTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < manager.TabBar()->count(); ++i)
            texts.push_back(manager.TabBar()->tabText(i).toStdString());
        return texts;
    }

    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }

    // Declared before the manager, so it is destroyed after it and the files outlive the views.
    QTemporaryDir dir;
    CVisualizerManager manager;
};

TEST_F(Views, GroupZeroViewsComeBeforeTheStatusViews)
{
    AddStandardViews();
    EXPECT_EQ(Names(), (std::vector<std::string> { "Image", "Plot", "Events", "Health" }));
    EXPECT_EQ(TabTexts(), Names());
    // The index counts across all groups, even though the search is limited to the group given.
    EXPECT_EQ(manager.FindVisualizer("Health", 1), 3);
    EXPECT_EQ(manager.FindVisualizer("Health", 0), -1);
}

TEST_F(Views, NamesAreCutToFifteenCharacters)
{
    ASSERT_TRUE(manager.AddVisualizer("ABCDEFGHIJKLMNOPQRST", kVISUALIZER_TEXT_VIEW, 0));
    // The name has 20 letters; the first 15, A to O, remain.
    EXPECT_EQ(manager.NameAt(0), "ABCDEFGHIJKLMNO");
}

// One object to route: its label, the slot and group it is sent with, where group -1 sets no
// limit, and where it should end up.
struct RouteCase {
    const char* label;
    int slot;
    int group;
    int expected; // index of the view that gets it, -1: disposed of
};

TEST_F(Views, ObjectsAreRoutedByLabelInSlotZeroAndByPositionElsewhere)
{
    AddStandardViews();
    const RouteCase cases[] = {
        { "Health", 0, -1, 3 }, // a labelled object of slot 0 reaches its view in any group
        { "Image", 3, -1, 3 }, // elsewhere the label does not count: the fourth view of all
        { "", 0, -1, 0 }, // unlabelled in slot 0: by position
        { "", 1, 1, 3 }, // position counted within the group
        { "Nowhere", 0, -1, -1 }, // no view of that name
        { "", 7, -1, -1 }, // no view at that position
        { "Image", 0, 1, -1 }, // "Image" is not a status view
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " slot " + std::to_string(c.slot));
        manager.SetVisualizerData(Text("payload", c.label), c.slot, c.group);
        // The payload is the same text in each case, so a view may still show it from an earlier
        // one. The pending flags, read before the hand-over, are what prove that this object went
        // to the expected view and to no other.
        for (int i = 0; i < manager.Count(); ++i)
            EXPECT_EQ(manager.HasPending(i), i == c.expected) << "view " << i;
        // Clears the pending object, so that the next case starts with none.
        manager.HandOver();
        if (c.expected >= 0) {
            EXPECT_EQ(Recorder(manager, c.expected)->CurrentText(), "payload");
        }
    }
}

TEST_F(Views, ListsAreSpreadAndTheirNullItemsSkipped)
{
    AddStandardViews();
    kArrayList list = kNULL;
    ASSERT_GT(kArrayList_Construct(&list, kTYPE_OBJECT, 3), 0);
    // The null sits between two real items, so stopping at it would lose "two". Each item goes by
    // its own label, and the list is passed on together with its contents.
    kObject items[] = { Text("one", "Plot"), kNULL, Text("two", "Events") };
    for (kObject& item : items)
        kArrayList_Add(list, &item);
    manager.SetVisualizerDataList(list, 0, -1);
    manager.HandOver();
    EXPECT_EQ(Recorder(manager, 1)->CurrentText(), "one");
    EXPECT_EQ(Recorder(manager, 2)->CurrentText(), "two");
}

TEST_F(Views, OnlyTheLatestObjectOfATickIsHandedOver)
{
    ASSERT_TRUE(manager.AddVisualizer("Image", kVISUALIZER_DISPLAY, 0));
    manager.SetVisualizerData(Text("first", "Image"), 0, -1);
    manager.SetVisualizerData(Text("second", "Image"), 0, -1);
    manager.HandOver();
    // The second object replaced the first while it was still pending, so the view was offered
    // just one.
    EXPECT_EQ(Recorder(manager, 0)->offers, 1);
    EXPECT_EQ(Recorder(manager, 0)->CurrentText(), "second");
}

TEST_F(Views, ARefusedObjectIsOfferedAgainUntilTakenOrReplaced)
{
    ASSERT_TRUE(manager.AddVisualizer("Image", kVISUALIZER_DISPLAY, 0));
    RecordingVisualizer* view = Recorder(manager, 0);
    view->refuse = true;
    manager.SetVisualizerData(Text("old", "Image"), 0, -1);
    manager.HandOver();
    // The refused object stays pending, so this second round offers the same one again.
    manager.HandOver();
    EXPECT_EQ(view->offers, 2);
    EXPECT_TRUE(manager.HasPending(0));

    manager.SetVisualizerData(Text("new", "Image"), 0, -1);
    view->refuse = false;
    manager.HandOver();
    EXPECT_EQ(view->CurrentText(), "new");
    EXPECT_FALSE(manager.HasPending(0));
    manager.HandOver();
    // Two refusals and one acceptance make three offers; the last hand-over had nothing left to
    // offer.
    EXPECT_EQ(view->offers, 3);
}

TEST_F(Views, RemovingAGroupKeepsTheOthersAndDisposesOfPendingItems)
{
    AddStandardViews();
    // Leaves an object pending for "Image" when its group is removed, so the removal has to deal
    // with it too.
    manager.SetVisualizerData(Text("x", "Image"), 0, -1);
    manager.RemoveVisualizers(0);
    EXPECT_EQ(Names(), (std::vector<std::string> { "Events", "Health" }));
    EXPECT_EQ(TabTexts(), Names());
    // Removal goes by name and group, which still works after the indices have shifted: "Events"
    // is now at 0.
    manager.RemoveVisualizer("Events", 1);
    EXPECT_EQ(Names(), (std::vector<std::string> { "Health" }));
}

TEST_F(Views, ATornOffViewStillGetsDataAndDocksBackInItsPlace)
{
    AddStandardViews();
    manager.TearOff(1); // "Plot"
    ASSERT_TRUE(manager.IsFloating(1));
    // The tab is gone, but the view keeps index 1 and its place in the manager's list.
    EXPECT_EQ(TabTexts(), (std::vector<std::string> { "Image", "Events", "Health" }));
    CVisualizerFrame* frame = manager.FrameAt(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), "Plot");

    manager.SetVisualizerData(Text("floating", "Plot"), 0, -1);
    manager.HandOver();
    EXPECT_EQ(Recorder(manager, 1)->CurrentText(), "floating");

    // Closing the frame docks the view instead of removing it. The close event is delivered within
    // this call, so the result can be checked at once without an event loop. The view returns
    // between "Image" and "Events" and becomes the current tab.
    frame->close();
    EXPECT_FALSE(manager.IsFloating(1));
    EXPECT_EQ(TabTexts(), (std::vector<std::string> { "Image", "Plot", "Events", "Health" }));
    EXPECT_EQ(manager.TabBar()->currentIndex(), 1);
}

TEST_F(Views, RemovingATornOffViewClosesItsFrame)
{
    AddStandardViews();
    manager.TearOff(0);
    manager.RemoveVisualizer("Image", 0);
    EXPECT_EQ(Names(), (std::vector<std::string> { "Plot", "Events", "Health" }));
    // A torn-off view has no tab of its own, so its removal must not take away the tab of another
    // view.
    EXPECT_EQ(TabTexts(), Names());
}

TEST_F(Views, AViewFileGivesBackTheViewsThatHadData)
{
    ASSERT_TRUE(manager.AddVisualizer("Text", kVISUALIZER_TEXT_VIEW, 0));
    ASSERT_TRUE(manager.AddVisualizer("Empty", kVISUALIZER_CHART, 0));
    ASSERT_TRUE(manager.AddVisualizer("Table", kVISUALIZER_PROPERTY_TABLE, 1));
    manager.SetVisualizerData(Text("hello", "Text"), 0, -1);
    manager.SetVisualizerData(Text("rows", "Table"), 0, -1);
    // "Text" and "Table" now hold data and "Empty" does not, which is why the file brings back two
    // views out of three.
    manager.HandOver();
    manager.SaveView(Path("view.kdat"));

    manager.RemoveVisualizers(-1);
    ASSERT_TRUE(manager.LoadView(Path("view.kdat")));
    EXPECT_EQ(Names(), (std::vector<std::string> { "Text", "Table" }));
    // "Table" was saved from group 1 but comes back in group 0: the loaded views all belong to
    // that group.
    EXPECT_EQ(manager.GroupAt(1), 0);
    EXPECT_EQ(manager.GetVisualizer(0)->Type(), kVISUALIZER_TEXT_VIEW);
    EXPECT_EQ(manager.GetVisualizer(1)->Type(), kVISUALIZER_PROPERTY_TABLE);
    // Loaded items go through the same hand-over as live data before the views show them.
    manager.HandOver();
    EXPECT_EQ(Recorder(manager, 0)->CurrentText(), "hello");
    EXPECT_EQ(Recorder(manager, 1)->CurrentText(), "rows");
}

TEST_F(Views, ItemsWithTheSameLabelReachTheirOwnViews)
{
    ASSERT_TRUE(manager.AddVisualizer("Same", kVISUALIZER_TEXT_VIEW, 0));
    ASSERT_TRUE(manager.AddVisualizer("Same", kVISUALIZER_TEXT_VIEW, 1));
    // The objects carry no label, so position 0 within each group decides, and the two views of
    // the same name get different data.
    manager.SetVisualizerData(Text("first", ""), 0, 0);
    manager.SetVisualizerData(Text("second", ""), 0, 1);
    manager.HandOver();
    manager.SaveView(Path("same.kdat"));
    // The two old views are still there, and the count of two below shows that loading replaces
    // them instead of adding to them. After loading both views share a name and a group, so their
    // items can only be told apart by their order in the file.
    ASSERT_TRUE(manager.LoadView(Path("same.kdat")));
    manager.HandOver();
    ASSERT_EQ(manager.Count(), 2);
    EXPECT_EQ(Recorder(manager, 0)->CurrentText(), "first");
    EXPECT_EQ(Recorder(manager, 1)->CurrentText(), "second");
}

// Reads the whole file in binary mode, so that no line-end translation disturbs the byte
// comparisons. A file that cannot be opened gives an empty vector.
std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the given objects as a serializer stream, disposing of them.
void WriteObjects(const std::string& path, std::initializer_list<kObject> objects)
{
    kFile file = kNULL;
    kSerializer serializer = kNULL;
    ASSERT_GT(kFile_Construct(&file, path.c_str(), kFILE_MODE_WRITE), 0);
    ASSERT_GT(kSerializer_Construct(&serializer, file), 0);
    // The order of the arguments is the order in the file. The view files built below consist of
    // the version text, the list of types and the list of data items.
    for (kObject object : objects) {
        EXPECT_GT(kSerializer_Write(serializer, object), 0);
        kData_Dispose(object);
    }
    // The serializer writes through the file, so it is destroyed first.
    kObject_Destroy(serializer);
    kObject_Destroy(file);
}

// Builds one of the two lists of a view file; the caller owns it. For kTYPE_32S the numbers
// themselves are stored. For any other item type only their count matters: each adds a text object
// labelled "View".
kObject List(kType itemType, const char* label, const std::vector<k32s>& types)
{
    kArrayList list = kNULL;
    kArrayList_Construct(&list, itemType, types.size());
    kData_SetLabel(list, label);
    for (k32s type : types) {
        if (itemType == kTYPE_32S) {
            kArrayList_Add(list, &type);
        } else {
            kObject item = Text("data", "View");
            kArrayList_Add(list, &item);
        }
    }
    return list;
}

TEST_F(Views, MalformedViewFilesAreRefusedAndChangeNothing)
{
    AddStandardViews();
    manager.SetVisualizerData(Text("kept", "Image"), 0, -1);
    // "kept" must be in the view before the bad files are tried, as it is what shows afterwards
    // that they left the data alone.
    manager.HandOver();
    manager.SaveView(Path("good.kdat"));
    const std::vector<char> good = FileBytes(Path("good.kdat"));
    // Drops the last seven bytes, so the stream ends in the middle of its contents. The temporary
    // stream is closed at the end of the statement, so the file is complete on disk before it is
    // loaded.
    std::ofstream(Path("truncated.kdat"), std::ios::binary)
        .write(good.data(), std::streamsize(good.size() - 7));
    std::ofstream(Path("text.kdat")) << "not a view file at all";
    // This file and the next four are readable streams that each break one rule: the version text,
    // a type number, equal lengths of the two lists, the label of the type list, and the limit on
    // the number of views.
    WriteObjects(Path("version.kdat"),
        { Text("TavinView2"), List(kTYPE_32S, "Types", { 4 }), List(kTYPE_OBJECT, "DataItems", { 0 }) });
    WriteObjects(Path("type.kdat"),
        { Text("TavinView1"), List(kTYPE_32S, "Types", { 9 }), List(kTYPE_OBJECT, "DataItems", { 0 }) });
    WriteObjects(Path("counts.kdat"),
        { Text("TavinView1"), List(kTYPE_32S, "Types", { 4, 4 }), List(kTYPE_OBJECT, "DataItems", { 0 }) });
    WriteObjects(Path("labels.kdat"),
        { Text("TavinView1"), List(kTYPE_32S, "Items", { 4 }), List(kTYPE_OBJECT, "DataItems", { 0 }) });
    // Both lists get the same length, one above the limit, so the limit alone is broken and not
    // the rule of equal counts.
    const std::vector<k32s> many(kMaxViewFileViews + 1, kVISUALIZER_TEXT_VIEW);
    WriteObjects(Path("many.kdat"),
        { Text("TavinView1"), List(kTYPE_32S, "Types", many), List(kTYPE_OBJECT, "DataItems", many) });
    // "Types" claims 2^40 views: its count comes right after the label and the item type and size.
    std::vector<char> forged = good;
    const char label[] = "Types";
    auto at = std::search(forged.begin(), forged.end(), label, label + 5);
    ASSERT_NE(at, forged.end());
    // One is widened to 64 bits before the shift, as shifting a 32-bit value by 40 is undefined.
    const k64u claimed = k64u(1) << 40;
    // Skips the 5 letters of the label and the 8 bytes of item type and size, then overwrites the
    // 64-bit count. The rest of the file stays as it was, so the claim far exceeds the data that
    // follows.
    std::memcpy(&*(at + 5 + 8), &claimed, sizeof claimed);
    std::ofstream(Path("count.kdat"), std::ios::binary).write(forged.data(), std::streamsize(forged.size()));

    struct Case {
        const char* file;
        bool throws; // else refused with a logged message
    };
    // Files that do not begin with the expected version text are turned down with false; damage
    // found after that point raises an exception.
    const Case cases[] = { { "truncated.kdat", true }, { "text.kdat", false }, { "version.kdat", false },
        { "type.kdat", true }, { "counts.kdat", true }, { "labels.kdat", true }, { "many.kdat", true },
        { "count.kdat", true } };
    const std::vector<std::string> before = Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.throws) {
            EXPECT_THROW(manager.LoadView(Path(c.file)), std::exception);
        } else {
            EXPECT_FALSE(manager.LoadView(Path(c.file)));
        }
        // Checked after each file on the same manager, so a load that fails halfway must not have
        // removed or changed a view.
        EXPECT_EQ(Names(), before);
        EXPECT_EQ(Recorder(manager, 0)->CurrentText(), "kept");
    }
}

TEST_F(Views, AViewThatCannotBeMadeIsReportedAndSavedBackUnchanged)
{
    // Created before the load, so that the message about the failed view can be found below.
    kInfoLog log;
    ASSERT_TRUE(manager.AddVisualizer("Plot", kVISUALIZER_CHART, 0));
    ASSERT_TRUE(manager.AddVisualizer("Text", kVISUALIZER_TEXT_VIEW, 0));
    manager.SetVisualizerData(Text("points", "Plot"), 0, -1);
    manager.SetVisualizerData(Text("hello", "Text"), 0, -1);
    manager.HandOver();
    manager.SaveView(Path("both.kdat"));

    // Charts cannot be made from now on.
    manager.SetViewFactory([](kMultiView** view, kVisualizerType type, QWidget* parent, unsigned) {
        if (type == kVISUALIZER_CHART)
            return kERROR;
        *view = new RecordingView(type, parent);
        return kOK;
    });
    // One view that cannot be made does not fail the load. Its entry keeps its name and index but
    // has neither tab nor visualizer, so "Text" is still at index 1.
    ASSERT_TRUE(manager.LoadView(Path("both.kdat")));
    EXPECT_TRUE(
        core_test::Logged("Could not create view \"Plot\"; its data is kept and saved with the views"));
    EXPECT_EQ(Names(), (std::vector<std::string> { "Plot", "Text" }));
    EXPECT_EQ(TabTexts(), (std::vector<std::string> { "Text" }));
    EXPECT_EQ(manager.GetVisualizer(0), nullptr);

    // New data for it changes nothing; the view that was made shows its item.
    manager.SetVisualizerData(Text("newer", "Plot"), 0, -1);
    EXPECT_FALSE(manager.HasPending(0));
    manager.HandOver();
    EXPECT_EQ(Recorder(manager, 1)->CurrentText(), "hello");

    manager.SaveView(Path("again.kdat"));
    // Equal bytes mean that the order, types, labels and data all survived, including those of the
    // view that does not exist on screen.
    EXPECT_EQ(FileBytes(Path("again.kdat")), FileBytes(Path("both.kdat")));
}

TEST_F(Views, AViewFileIsNotLoadedWhileOnline)
{
    ASSERT_TRUE(manager.AddVisualizer("Text", kVISUALIZER_TEXT_VIEW, 0));
    manager.SetVisualizerData(Text("x", "Text"), 0, -1);
    manager.HandOver();
    manager.SaveView(Path("view.kdat"));
    // Added after saving, so the file holds one view and the manager two. The count of two at the
    // end proves that nothing was loaded.
    manager.AddVisualizer("Other", kVISUALIZER_TEXT_VIEW, 0);
    manager.SetOnline(true);
    EXPECT_FALSE(manager.LoadView(Path("view.kdat")));
    EXPECT_EQ(manager.Count(), 2);
}

TEST(ViewsWithTheLibrary, TheTextViewTakesATextObject)
{
    // No recording factory is set here, so the manager makes the library's own text view; a
    // cleared pending flag means that view accepted the object.
    CVisualizerManager manager;
    ASSERT_TRUE(manager.AddVisualizer("Log", kVISUALIZER_TEXT_VIEW, 0));
    manager.SetVisualizerData(Text("line", "Log"), 0, -1);
    manager.HandOver();
    EXPECT_FALSE(manager.HasPending(0));
}

// The series a chart shows: title and colour of each.
std::vector<std::pair<std::string, kColor>> ChartSeries(kVisualizer* visualizer)
{
    std::vector<std::pair<std::string, kColor>> series;
    // Gives an empty list for a missing visualizer or one of another type. The type check is also
    // what makes the cast below valid.
    if (!visualizer || visualizer->Type() != kVISUALIZER_CHART)
        return series;
    auto* chart = static_cast<kChart*>(visualizer);
    for (int s = 0; s < chart->GetDataSeriesCount(); ++s) {
        char title[64];
        chart->GetDataSeriesTitle(s, title, sizeof title);
        series.emplace_back(title, chart->GetDataSeriesColor(s));
    }
    return series;
}

TEST(ViewsWithTheLibrary, AChartViewSavedAndLoadedShowsTheSameSeries)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("chart.kdat").toStdString();
    CVisualizerManager manager;
    ASSERT_TRUE(manager.AddVisualizer("Spots", kVISUALIZER_CHART, 0));
    kArrayList spots = kNULL;
    ASSERT_EQ(kArrayList_Construct(&spots, kTYPE_SPOT_WIDTH, 2), kOK);
    const kSpotWidth items[] = { { 512, 1, 10 }, { (3u << 24) | 768, 2, 20 } };
    for (const kSpotWidth& item : items)
        kArrayList_Add(spots, &item);
    // The object is sent in slot 0, where the label decides, so it must match the name of the
    // view.
    kData_SetLabel(spots, "Spots");
    manager.SetVisualizerData(spots, 0, -1);
    manager.HandOver();
    // Delivers the events the chart has posted, as no event loop runs in this test to do it.
    QCoreApplication::sendPostedEvents();
    // Copies titles and colours out by value, because the chart is gone by the time they are
    // compared.
    const auto shown = ChartSeries(manager.GetVisualizer(0));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].first, "Series 2: Spot Width");

    manager.SaveView(path);
    manager.RemoveVisualizers(-1);
    ASSERT_TRUE(manager.LoadView(path));
    ASSERT_EQ(manager.Count(), 1);
    manager.HandOver();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ChartSeries(manager.GetVisualizer(0)), shown);
}

TEST(ViewsWithTheLibrary, AnImagePlotWithLayersAndOverlaysComesBackFromAViewFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("image.kdat").toStdString();
    CVisualizerManager manager;
    ASSERT_TRUE(manager.AddVisualizer("Image", kVISUALIZER_DISPLAY, 0));
    kPlot plot = nullptr;
    ASSERT_EQ(kPlot_Construct(&plot), kOK);
    // Adds three 16 by 8 images of one byte per pixel, each filled with its own grey level, so
    // that a pixel reveals which layer it came from.
    for (k8u level : { 30, 60, 90 }) {
        kImage image = nullptr;
        ASSERT_EQ(kImage_Construct(&image, kTYPE_8U, 16, 8), kOK);
        std::memset(kImage_Data(image), level, 16 * 8);
        ASSERT_EQ(kPlot_Add(plot, image), kOK);
    }
    kGraphic graphic = nullptr;
    ASSERT_EQ(kPlot_AddGraphic(plot, "marks", &graphic), kOK);
    kPoint32s* line = nullptr;
    ASSERT_EQ(kGraphic_DrawPolyline32s(graphic, 0, 2, &line), kOK);
    ASSERT_EQ(kData_SetLabel(plot, "Image"), kOK);
    manager.SetVisualizerData(plot, 0, -1);
    manager.HandOver();
    manager.SaveView(path);

    manager.RemoveVisualizers(-1);
    ASSERT_TRUE(manager.LoadView(path));
    manager.HandOver();
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_EQ(manager.GetVisualizer(0)->Type(), kVISUALIZER_DISPLAY);
    auto* display = static_cast<kDisplay*>(manager.GetVisualizer(0));
    EXPECT_EQ(display->LayerCount(), 3);
    EXPECT_EQ(display->OverlayCount(), 1);
    EXPECT_EQ(display->GetImageSize(), QSize(16, 8));
    // The low byte is 30, the level of the image added first, not the 60 or 90 of the later ones.
    EXPECT_EQ(display->GetPixel(3, 3) & 0xFF, 30u);
}

TEST(ViewsInAWindow, ATornOffViewDoesNotKeepTheProgramRunningWhenItsWindowCloses)
{
    QWidget window;
    // Made with new because the window is its parent and deletes it.
    auto* manager = new CVisualizerManager(&window);
    UseRecordingViews(*manager);
    ASSERT_TRUE(manager->AddVisualizer("Torn", kVISUALIZER_TEXT_VIEW, 0));
    window.show();
    manager->TearOff(0);
    // A guarded pointer, since closing the window may delete the frame; it then reads as null
    // instead of dangling.
    QPointer<CVisualizerFrame> frame = manager->FrameAt(0);
    ASSERT_TRUE(frame && frame->isVisible());

    bool stalled = false;
    QObject scope; // ends the stall timer with the test, fired or not
    // Runs as soon as the event loop starts, so the window closes while the loop is already
    // waiting for its last window.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QTimer::singleShot(5000, &scope, [&stalled] {
        stalled = true;
        QCoreApplication::exit(1);
    });
    // Qt ends the loop with 0 once the last visible window has closed. If the torn-off frame kept
    // it alive, the timer would end it after five seconds with 1, so the test fails instead of
    // hanging.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(stalled) << "the torn-off view kept the event loop going";
    // The frame may be deleted or merely hidden; either is accepted.
    EXPECT_TRUE(!frame || !frame->isVisible());
}

} // namespace
