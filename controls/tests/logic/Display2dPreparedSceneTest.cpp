// What the 2-D display's render thread prepares with each scene so that the window's thread only
// draws: the texts' fonts and extents, and the profile cut at the point in force. Driven through the real
// render loop, on a window that has no GL context (nothing here draws).
#include "common/NoContextSurface.h"
#include "display2d/Display2dSceneItems.h"
#include "display2d/kDisplay2d.h"
#include "display2d/kDisplay2dCanvas.h"
#include "display2d/kDisplay2dFont.h"
#include "display2d/kDisplay2dMarkers.h"
#include "display2d/kDisplay2dScene.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A display whose data listener asks for the profile as the multi-view does on every new scene.
struct StreamedDisplay {
    NoContextSurface surface;
    kDisplay2d display = nullptr;
    kDisplay2dListener listener = nullptr;
    std::mutex lock;
    std::condition_variable posted;
    int events = 0;
    std::vector<kPlot> handed; // profiles the listener was given, oldest first

    StreamedDisplay()
    {
        const kDisplay2dParams params = { &surface, 0,
            [](void* context) {
                auto* self = static_cast<StreamedDisplay*>(context);
                std::lock_guard<std::mutex> guard(self->lock);
                ++self->events;
                self->posted.notify_all();
                return kOK;
            },
            this };
        EXPECT_EQ(kOK, kDisplay2d_Construct(&display, &params));
        kDisplay2d_Resize(display, 640, 480);
        static const kDisplay2dListenerFunctions functions = {
            nullptr,
            [](void* context, kDisplay2d d) {
                if (kDisplay2d_Profiling(d) == 0)
                    return;
                void* plot = nullptr;
                if (kDisplay2d_Profile(d, &plot) == kOK)
                    static_cast<StreamedDisplay*>(context)->handed.push_back(static_cast<kPlot>(plot));
            },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        kDisplay2dListener_Construct(&listener, &functions, this);
        kDisplay2d_AddListener(display, listener);
    }
    ~StreamedDisplay()
    {
        kDisplay2d_Destroy(display);
        kDisplay2dListener_Destroy(listener);
        for (kPlot p : handed)
            kData_Dispose(p);
    }
    int eventCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    // Hands the data to the render thread and waits until it has posted the built scene.
    bool build(kObject data)
    {
        const int before = eventCount();
        if (kDisplay2d_SetData(display, data) != kOK)
            return false;
        std::unique_lock<std::mutex> guard(lock);
        return posted.wait_for(guard, std::chrono::seconds(10), [&] { return events > before; });
    }
    // As the window does on the posted event: take the scene (the paint fails: no context).
    void take() { kDisplay2d_ThreadEvent(display); }
    // A left click at the centre of the plot's rows `rowFraction` of the way up.
    void clickProfilePoint(double rowFraction)
    {
        kRect32s p {};
        kDisplay2d_PlotRect(display, &p);
        kDisplay2d_MoveCursor(display, p.x + p.width / 2, p.y + static_cast<k32s>(p.height * rowFraction));
        kDisplay2d_ButtonDown(display, kDISPLAY2D_BUTTON_LEFT);
        kDisplay2d_ButtonUp(display, kDISPLAY2D_BUTTON_LEFT);
    }
};

// 64 x 48 pixels; each pixel tells its column, row and image: 10 column + 1000 row + serial.
kImage numberedImage(k16u serial)
{
    kImage image = nullptr;
    EXPECT_EQ(kOK, kImage_Construct(&image, kTYPE_16U, 64, 48));
    for (k32u row = 0; row < 48; ++row)
        for (k32u column = 0; column < 64; ++column)
            *static_cast<k16u*>(kImage_At(image, column, row))
                = static_cast<k16u>(10 * column + 1000 * row + serial);
    return image;
}

// The y values of the profile's first line (the row or column cut).
std::vector<k32f> lineValues(kPlot plot)
{
    std::vector<k32f> values;
    if (!plot || kPlot_Count(plot) == 0)
        return values;
    kGraphic g = kPlot_At(plot, 0);
    for (kSize i = 0; i < kGraphic_Count(g); ++i) {
        const void* item = kGraphic_At(g, i);
        if (kGraphicItem_Kind(item) != kGRAPHIC_POLYLINES_32F)
            continue;
        const auto* points = static_cast<const kPoint32f*>(kGraphicShapes_Data(item));
        for (kSize k = 0; k < kGraphicItem_DataSize(item) / sizeof(kPoint32f); ++k)
            values.push_back(points[k].y);
    }
    return values;
}

// The cut the window's thread makes itself at the profile point in force.
std::vector<k32f> cutHere(kDisplay2d display)
{
    k64f fx = 0, fy = 0;
    kDisplay2d_CursorPosition(display, &fx, &fy);
    void* plot = nullptr;
    EXPECT_EQ(kOK, kDisplay2d_XProfile(display, fx, fy, &plot));
    const std::vector<k32f> values = lineValues(static_cast<kPlot>(plot));
    kData_Dispose(static_cast<kObject>(plot));
    return values;
}

// One text per font size, all on a fixed world.
kPlot plotOfTexts(const std::vector<k32f>& sizes)
{
    kPlot plot = nullptr;
    EXPECT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetWorld(plot, 0, 0, 100, 100);
    kGraphic g = nullptr;
    EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "Labels", &g));
    k32s brush = 0;
    kGraphic_AddSolidBrush(g, 0xFFFFFFFF, &brush);
    for (size_t i = 0; i < sizes.size(); ++i) {
        k32s font = 0;
        kGraphic_AddFont(g, kFONT_FAMILY_SANS, kFONT_STYLE_NORMAL, sizes[i], &font);
        kGraphic_DrawString32f(g, font, brush, 50, static_cast<k32f>(10 * i), 0, 0, "Wg\nsecond line");
    }
    return plot;
}

std::vector<const vexal::TextItem*> textsOf(kDisplay2dScene scene)
{
    std::vector<const vexal::TextItem*> texts;
    for (kSize layer = 0; layer < kDisplay2dScene_LayerCount(scene); ++layer)
        for (kSize i = 0; i < kDisplay2dScene_ItemCount(scene, layer); ++i) {
            const void* item = kDisplay2dScene_ItemAt(scene, layer, i);
            if (*static_cast<const k32s*>(item) == kDISPLAY2D_ITEM_TEXT)
                texts.push_back(static_cast<const vexal::TextItem*>(item));
        }
    return texts;
}

kDisplay2dScene buildElsewhere(kDisplay2dCanvas canvas, kObject data)
{
    kDisplay2dScene scene = nullptr;
    std::thread([&] {
        EXPECT_EQ(kOK, kDisplay2dScene_Construct(&scene, canvas, nullptr, data, 0, 0));
    }).join();
    return scene;
}

} // namespace

TEST(Display2dPreparedScene, TextsOfASceneBuiltOffTheWindowThreadCarryTheirFontsAndExtents)
{
    NoContextSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_Construct(&canvas, &surface, 0));
    const std::vector<k32f> sizes = { 11, 500, 0.2f, std::numeric_limits<k32f>::quiet_NaN() };
    const k32s expected[]
        = { 11, kDISPLAY2D_FONT_MAX_SIZE, kDISPLAY2D_FONT_MIN_SIZE, kDISPLAY2D_FONT_MIN_SIZE };
    kDisplay2dScene first = buildElsewhere(canvas, plotOfTexts(sizes));
    ASSERT_NE(nullptr, first);
    const auto texts = textsOf(first);
    ASSERT_EQ(sizes.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_NE(nullptr, texts[i]->font) << i;
        EXPECT_EQ(expected[i], kDisplay2dFont_Size(texts[i]->font)) << "sizes from data clamped: " << i;
        kRect32f measured {};
        ASSERT_EQ(kOK, kDisplay2dFont_Measure(texts[i]->font, texts[i]->text, &measured));
        EXPECT_EQ(0, std::memcmp(&measured, &texts[i]->extent, sizeof(measured))) << "measured: " << i;
    }
    EXPECT_GT(texts[0]->extent.height, 1.5 * 11) << "two lines";
    EXPECT_EQ(0u, kDisplay2dCanvas_WindowThreadTextWork(canvas)) << "nothing made or measured here";

    // A scene built while the first still holds its fonts shares them: nothing made again.
    kDisplay2dScene second = buildElsewhere(canvas, plotOfTexts(sizes));
    ASSERT_NE(nullptr, second);
    const auto again = textsOf(second);
    ASSERT_EQ(texts.size(), again.size());
    std::set<kDisplay2dFont> distinct;
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i]->font, again[i]->font) << i;
        distinct.insert(texts[i]->font);
    }
    // Released on two threads; the fonts stay cached for the next scenes.
    std::thread([&] { kDisplay2dScene_Destroy(first); }).join();
    EXPECT_EQ(0u, kDisplay2dCanvas_CachedFontCount(canvas)) << "still used by the second scene";
    kDisplay2dScene_Destroy(second);
    EXPECT_EQ(distinct.size(), kDisplay2dCanvas_CachedFontCount(canvas));
    kDisplay2dCanvas_Destroy(canvas);
}

// The engine and the decoration keep named fonts in use for good ("Arial" 8, "Tahoma" 8 and its
// bold). A scene's text names no face: it gets a font of its own size without a face, never one
// of theirs, and named requests still share theirs.
TEST(Display2dPreparedScene, ATextThatNamesNoFaceNeverSharesANamedFontInUse)
{
    NoContextSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_Construct(&canvas, &surface, 0));
    kDisplay2dFont arial = nullptr, tahoma = nullptr, tahomaBold = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Arial", 0, 8, &arial));
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Tahoma", 0, 8, &tahoma));
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Tahoma", 1, 8, &tahomaBold));

    kDisplay2dScene scene = buildElsewhere(canvas, plotOfTexts({ 8, 8 }));
    ASSERT_NE(nullptr, scene);
    const auto texts = textsOf(scene);
    ASSERT_EQ(2u, texts.size());
    for (const vexal::TextItem* text : texts) {
        ASSERT_NE(nullptr, text->font);
        EXPECT_STREQ("", kDisplay2dFont_FaceName(text->font)) << "the generic face of its family";
        EXPECT_EQ(8, kDisplay2dFont_Size(text->font));
        EXPECT_NE(arial, text->font);
        EXPECT_NE(tahoma, text->font);
    }
    EXPECT_EQ(texts[0]->font, texts[1]->font) << "unnamed texts of one size share their font";

    // A named request of the same size shares the named font in use, not the unnamed one.
    kDisplay2dFont named = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Arial", 0, 8, &named));
    EXPECT_EQ(arial, named);
    kDisplay2dFont unnamed = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 8, &unnamed));
    EXPECT_EQ(texts[0]->font, unnamed);
    for (kDisplay2dFont f : { named, unnamed, arial, tahoma, tahomaBold })
        kDisplay2dCanvas_ReleaseFont(canvas, f);
    kDisplay2dScene_Destroy(scene);
    kDisplay2dCanvas_Destroy(canvas);
}

// A released font is taken again only by a request for its face, unnamed by unnamed: after "Arial" 8
// is released, unnamed requests for 8 share one unnamed font of their own, and "Arial" 8 stays
// cached for the next request that names it; likewise the other way round.
TEST(Display2dPreparedScene, AReleasedFontServesOnlyRequestsForItsFace)
{
    NoContextSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_Construct(&canvas, &surface, 0));
    kDisplay2dFont arial = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Arial", 0, 8, &arial));
    ASSERT_EQ(kOK, kDisplay2dCanvas_ReleaseFont(canvas, arial));
    ASSERT_EQ(1u, kDisplay2dCanvas_CachedFontCount(canvas));

    kDisplay2dFont first = nullptr, second = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 8, &first));
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 8, &second));
    EXPECT_NE(arial, first) << "an unnamed request never takes the released named font";
    EXPECT_STREQ("", kDisplay2dFont_FaceName(first));
    EXPECT_EQ(first, second) << "unnamed requests share one unnamed font";
    EXPECT_EQ(1u, kDisplay2dCanvas_CachedFontCount(canvas)) << "\"Arial\" 8 still cached";

    kDisplay2dFont named = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Arial", 0, 8, &named));
    EXPECT_EQ(arial, named) << "the request that names it takes it again";
    EXPECT_EQ(0u, kDisplay2dCanvas_CachedFontCount(canvas));

    // The unnamed font released: a named request makes its own, the next unnamed one takes it.
    kDisplay2dCanvas_ReleaseFont(canvas, first);
    kDisplay2dCanvas_ReleaseFont(canvas, second);
    kDisplay2dCanvas_ReleaseFont(canvas, named);
    ASSERT_EQ(2u, kDisplay2dCanvas_CachedFontCount(canvas));
    kDisplay2dFont tahoma = nullptr, unnamed = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, "Tahoma", 0, 8, &tahoma));
    EXPECT_NE(first, tahoma);
    EXPECT_NE(arial, tahoma);
    EXPECT_STREQ("Tahoma", kDisplay2dFont_FaceName(tahoma));
    ASSERT_EQ(kOK, kDisplay2dCanvas_CreateFont(canvas, 1, nullptr, 0, 8, &unnamed));
    EXPECT_EQ(first, unnamed);
    for (kDisplay2dFont f : { tahoma, unnamed })
        kDisplay2dCanvas_ReleaseFont(canvas, f);
    kDisplay2dCanvas_Destroy(canvas);
}

namespace {

// `records` graphics of one point each, all with markers of one look but the last, which is green.
kPlot plotOfOnePointMarkers(int records, k32f size)
{
    kPlot plot = nullptr;
    EXPECT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetWorld(plot, 0, 0, 100, 100);
    for (int i = 0; i < records; ++i) {
        kGraphic g = nullptr;
        EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "Spot", &g));
        k32s pen = 0, brush = 0, marker = 0;
        const kColor color = i + 1 == records ? 0xFF00FF00 : 0xFFFF0000;
        kGraphic_AddPen(g, 0xFFFFFFFF, 1.0f, &pen);
        kGraphic_AddSolidBrush(g, color, &brush);
        kGraphic_AddMarker(g, kMARKER_CIRCLE, size, &marker);
        kPoint32f* points = nullptr;
        EXPECT_EQ(kOK, kGraphic_DrawPoints32f(g, pen, brush, marker, 1, &points));
        points[0] = { static_cast<k32f>(i % 100), static_cast<k32f>(i / 100) };
    }
    return plot;
}

// Each marker item's picture, in scene order.
std::vector<const void*> markerPictures(kDisplay2dScene scene)
{
    std::vector<const void*> pictures;
    for (kSize layer = 0; layer < kDisplay2dScene_LayerCount(scene); ++layer)
        for (kSize i = 0; i < kDisplay2dScene_ItemCount(scene, layer); ++i) {
            const void* item = kDisplay2dScene_ItemAt(scene, layer, i);
            if (*static_cast<const k32s*>(item) == kDISPLAY2D_ITEM_MARKERS)
                pictures.push_back(
                    kDisplay2dMarkers_Picture(static_cast<kDisplay2dMarkers>(const_cast<void*>(item))));
        }
    return pictures;
}

} // namespace

// A marker picture is up to 65 x 65 pixels of 16 samples each: made once per look, shared by every
// record of that look in a scene and kept (bounded) for the next scenes.
TEST(Display2dPreparedScene, MarkerRecordsOfOneLookShareOnePictureWithinAndAcrossScenes)
{
    NoContextSurface surface;
    kDisplay2dCanvas canvas = nullptr;
    ASSERT_EQ(kOK, kDisplay2dCanvas_Construct(&canvas, &surface, 0));
    vexal::MarkerPictures* kept = kDisplay2dCanvas_MarkerPictures(canvas);
    ASSERT_NE(nullptr, kept);
    kDisplay2dScene first = buildElsewhere(canvas, plotOfOnePointMarkers(300, 60));
    ASSERT_NE(nullptr, first);
    const std::vector<const void*> pictures = markerPictures(first);
    ASSERT_EQ(300u, pictures.size());
    ASSERT_NE(nullptr, pictures[0]);
    EXPECT_EQ(299, std::count(pictures.begin(), pictures.end(), pictures[0])) << "one picture per look";
    EXPECT_NE(pictures[0], pictures.back()) << "the green look has its own";
    EXPECT_EQ(2u, kept->Made());

    kDisplay2dScene second = buildElsewhere(canvas, plotOfOnePointMarkers(300, 60));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(pictures, markerPictures(second)) << "the next scene draws with the same pictures";
    EXPECT_EQ(2u, kept->Made());
    kDisplay2dScene_Destroy(first);
    kDisplay2dScene_Destroy(second);

    // Without a canvas the pictures are still shared within the scene.
    kDisplay2dScene alone = nullptr;
    ASSERT_EQ(kOK, kDisplay2dScene_Construct(&alone, nullptr, nullptr, plotOfOnePointMarkers(50, 20), 0, 0));
    const std::vector<const void*> own = markerPictures(alone);
    ASSERT_EQ(50u, own.size());
    EXPECT_EQ(49, std::count(own.begin(), own.end(), own[0]));
    kDisplay2dScene_Destroy(alone);
    kDisplay2dCanvas_Destroy(canvas);
}

// The kept pictures are bounded: many looks come and go, the oldest leave.
TEST(Display2dPreparedScene, KeptMarkerPicturesAreBounded)
{
    vexal::MarkerPictures kept(4);
    std::vector<std::shared_ptr<const vexal::MarkerPicture>> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(kept.Get({ kMARKER_SQUARE, 10, kDISPLAY2D_FILL_AND_OUTLINE, 1, 0xFFFFFFFF,
            0xFF000000u + static_cast<kColor>(i) }));
    EXPECT_EQ(4u, kept.Count());
    EXPECT_EQ(10u, kept.Made());
    EXPECT_EQ(held.back(), kept.Get(held.back()->look)) << "a recent look is kept";
    EXPECT_NE(held.front(), kept.Get(held.front()->look)) << "the oldest was dropped and made again";
    EXPECT_EQ(11u, kept.Made());
}

TEST(Display2dPreparedScene, StreamedScenesBringTheirTextsMeasuredAndTheWindowThreadDoesNoTextWork)
{
    StreamedDisplay s;
    ASSERT_TRUE(s.build(plotOfTexts({ 10 })));
    s.take();
    const k64u work = kDisplay2d_WindowThreadTextWork(s.display);
    const k64u shown = kDisplay2d_ScenesShown(s.display);
    for (k32f size : { 12.0f, 14.0f, 16.0f, 12.0f }) {
        ASSERT_TRUE(s.build(plotOfTexts({ size, size + 1 })));
        s.take();
    }
    ASSERT_EQ(shown + 4, kDisplay2d_ScenesShown(s.display));
    EXPECT_EQ(work, kDisplay2d_WindowThreadTextWork(s.display))
        << "every font and extent came made with its scene";
}

TEST(Display2dPreparedScene, StreamedScenesBringTheirRowCutAndTheWindowCutsOnlyForAMovedPoint)
{
    StreamedDisplay s;
    ASSERT_TRUE(s.build(numberedImage(0)));
    s.take();
    ASSERT_EQ(1, kDisplay2d_BackgroundValid(s.display));
    kDisplay2d_SetProfiling(s.display, 1); // the paint fails: no context
    s.clickProfilePoint(0.5);

    const k64u cuts = kDisplay2d_ProfileCuts(s.display);
    for (k16u serial = 1; serial <= 3; ++serial) {
        ASSERT_TRUE(s.build(numberedImage(serial)));
        s.take();
        ASSERT_EQ(static_cast<size_t>(serial), s.handed.size());
        const std::vector<k32f> values = lineValues(s.handed.back());
        ASSERT_EQ(64u, values.size()) << "one value per column";
        EXPECT_EQ(10 * 7 + serial, static_cast<int>(values[7]) % 1000) << "the row of the new scene";
    }
    EXPECT_EQ(cuts, kDisplay2d_ProfileCuts(s.display)) << "every cut came made with its scene";
    const std::vector<k32f> here = cutHere(s.display);
    EXPECT_EQ(here, lineValues(s.handed.back())) << "the cut the profiler gives at the same point";

    // A second request for the same scene is cut here: the prepared one was handed over.
    void* again = nullptr;
    const k64u before = kDisplay2d_ProfileCuts(s.display);
    ASSERT_EQ(kOK, kDisplay2d_Profile(s.display, &again));
    EXPECT_EQ(before + 1, kDisplay2d_ProfileCuts(s.display));
    EXPECT_EQ(here, lineValues(static_cast<kPlot>(again)));
    kData_Dispose(static_cast<kObject>(again));

    // The point moves after the scene was built, before the window takes it: not served the
    // cut of the old point.
    ASSERT_TRUE(s.build(numberedImage(4)));
    const std::vector<k32f> oldRow = lineValues(s.handed.back());
    s.clickProfilePoint(0.2);
    const k64u beforeMoved = kDisplay2d_ProfileCuts(s.display);
    s.take();
    ASSERT_EQ(4u, s.handed.size());
    EXPECT_EQ(beforeMoved + 1, kDisplay2d_ProfileCuts(s.display)) << "cut at the moved point here";
    const std::vector<k32f> moved = lineValues(s.handed.back());
    ASSERT_EQ(64u, moved.size());
    EXPECT_EQ(4, static_cast<int>(moved[0]) % 10) << "the new scene";
    EXPECT_NE(static_cast<int>(oldRow[0]) / 1000, static_cast<int>(moved[0]) / 1000) << "another row";
    EXPECT_EQ(cutHere(s.display), moved);
}

TEST(Display2dPreparedScene, EachProfileKindIsPreparedAndAModeChangeDropsTheCut)
{
    struct Case {
        k32s kind;
        size_t lineLength; // values of the first line (the area profile has none)
    } cases[] = { { 1, 64 }, { 2, 48 }, { 3, 0 } };
    for (const Case& c : cases) {
        StreamedDisplay s;
        ASSERT_TRUE(s.build(numberedImage(0)));
        s.take();
        kDisplay2d_SetProfiling(s.display, c.kind); // the paint fails: no context
        s.clickProfilePoint(0.5);
        const k64u cuts = kDisplay2d_ProfileCuts(s.display);
        ASSERT_TRUE(s.build(numberedImage(1)));
        s.take();
        ASSERT_EQ(1u, s.handed.size()) << c.kind;
        ASSERT_NE(nullptr, s.handed.back()) << c.kind;
        EXPECT_EQ(c.lineLength, lineValues(s.handed.back()).size()) << c.kind;
        EXPECT_EQ(cuts, kDisplay2d_ProfileCuts(s.display)) << c.kind;
    }

    // A scene built before the value map changed has its picture made again when the window
    // takes it: the cut made with the old picture is dropped.
    StreamedDisplay s;
    ASSERT_TRUE(s.build(numberedImage(0)));
    s.take();
    kDisplay2d_SetProfiling(s.display, 3); // the paint fails: no context
    s.clickProfilePoint(0.5);
    ASSERT_TRUE(s.build(numberedImage(1)));
    kDisplay2d_SetValueMap(s.display, kDISPLAY2D_VALUE_MAP_COLOR);
    const k64u cuts = kDisplay2d_ProfileCuts(s.display);
    s.take();
    EXPECT_EQ(cuts + 1, kDisplay2d_ProfileCuts(s.display)) << "cut through the new picture";
}
