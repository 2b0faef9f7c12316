/*
 * Builds 2D scenes from arrays, images and plots and compares their layers, items, titles and
 * world rectangles with values worked out by hand. A small helper hands the data to the scene
 * constructor and destroys the scene when the test leaves its scope, so the data must not be used
 * or destroyed by the test afterwards. The plot tests fill a plot with graphics first, then build
 * the scene and read the items back through casts to their concrete types. World repair and point
 * conversion are also called directly with tables of input and expected output.
 */
#include "display2d/Display2dSceneItems.h"
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dScene.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using vexal::PointsItem;

namespace {

// A scene built from `data` (taken over) and destroyed at the end of the test.
struct Scene {
    kDisplay2dScene scene = nullptr;
    kStatus status = kERROR;
    explicit Scene(kObject data, k32s demosaic = 0, k32s valueMap = 0)
    {
        // Fatal gtest assertions cannot be used in a constructor, so the result is kept for the
        // test to check before it looks at layers or items.
        status = kDisplay2dScene_Construct(&scene, nullptr, nullptr, data, demosaic, valueMap);
    }
    ~Scene() { kDisplay2dScene_Destroy(scene); }
    operator kDisplay2dScene() const { return scene; }
    template <typename T> const T* item(kSize layer, kSize index = 0) const
    {
        // The cast is unchecked: T has to be the type that belongs to the item's kind, or the
        // fields read are meaningless.
        return static_cast<const T*>(kDisplay2dScene_ItemAt(scene, layer, index));
    }
};

template <typename T> kArray1 array(kType type, std::initializer_list<T> values)
{
    // The bytes are copied as they are, so T must have the size and layout of one item of `type`;
    // nothing here compares the two. The checks are EXPECT because ASSERT needs a function that
    // returns void.
    kArray1 a = nullptr;
    EXPECT_EQ(kOK, kArray1_Construct(&a, type, values.size()));
    std::memcpy(kArray1_Data(a), values.begin(), values.size() * sizeof(T));
    return a;
}

void expectRect(kRect32f expected, kRect32f actual)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x);
    EXPECT_FLOAT_EQ(expected.y, actual.y);
    EXPECT_FLOAT_EQ(expected.width, actual.width);
    EXPECT_FLOAT_EQ(expected.height, actual.height);
}

} // namespace

TEST(Display2dScene, ArraysBecomePointRunsWithAWorldOverTheValidValues)
{
    // 65535 is the null of 16-bit unsigned values and ends a run. Indices 0 to 2 form the first
    // run (start 0, count 3) and indices 4 and 5 the second (start 4, count 2). The null takes no
    // part in the world: x spans indices 0 to 5 and y spans 3 to 9, hence a height of 6.
    Scene scene(array<k16u>(kTYPE_16U, { 5, 7, 6, 65535, 9, 3 }));
    ASSERT_EQ(kOK, scene.status);
    EXPECT_STREQ("Points", kDisplay2dScene_Title(scene));
    ASSERT_EQ(1u, kDisplay2dScene_LayerCount(scene));
    EXPECT_STREQ("Layer 0", kDisplay2dScene_LayerName(scene, 0));
    const PointsItem* item = scene.item<PointsItem>(0);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(kDISPLAY2D_ITEM_POINTS, item->kind);
    EXPECT_EQ(2, item->style) << "scalars show lines and points";
    ASSERT_EQ(2u, item->runs.size());
    EXPECT_EQ(0u, item->runs[0].start);
    EXPECT_EQ(3u, item->runs[0].count);
    EXPECT_EQ(4u, item->runs[1].start);
    EXPECT_EQ(2u, item->runs[1].count);
    expectRect({ 0, 3, 5, 6 }, kDisplay2dScene_World(scene));
    EXPECT_EQ(0xFFFF0000u, item->lineColor);
}

TEST(Display2dScene, WorldsOfDegenerateArrays)
{
    // A zero extent is widened to 1 around its position. The single valid value 4 at index 1 gives
    // x = 1 - 0.5 and y = 4 - 0.5, and three values of 7 keep their width of 2 while y becomes
    // 6.5. Without a valid value the world is the unit rectangle. Points bring their own x, so (1,
    // 2) and (3, 6) span 2 by 4.
    struct Case {
        const char* name;
        kObject data;
        kRect32f world;
    } cases[] = {
        { "all null", array<k16u>(kTYPE_16U, { 65535, 65535 }), { 0, 0, 1, 1 } },
        { "one point", array<k32f>(kTYPE_32F, { k32F_NULL, 4.0f }), { 0.5f, 3.5f, 1, 1 } },
        { "equal values", array<k32s>(kTYPE_32S, { 7, 7, 7 }), { 0, 6.5f, 2, 1 } },
        { "points of two floats", array<kPoint32f>(kTYPE_POINT32F, { { 1, 2 }, { 3, 6 } }), { 1, 2, 2, 4 } },
        { "64f beyond floats", array<k64f>(kTYPE_64F, { 1e300, 0 }), { 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        Scene scene(c.data);
        ASSERT_EQ(kOK, scene.status) << c.name;
        // 1e300 has no float equivalent, so this case checks just that the height stays finite and
        // very large. Its world in the table is a placeholder that is not compared.
        if (std::strcmp(c.name, "64f beyond floats") == 0) {
            const kRect32f w = kDisplay2dScene_World(scene);
            EXPECT_TRUE(std::isfinite(w.height) && w.height > 1e37f) << c.name;
            continue;
        }
        expectRect(c.world, kDisplay2dScene_World(scene));
    }
}

TEST(Display2dScene, FixWorldTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One infinite, NaN or null member discards the whole rectangle in favour of the unit one. A
    // size of 0 becomes 1 and moves its origin back by 0.5, separately for each axis: in the last
    // row the height is repaired while the negative width of -4 and its x stay as they were.
    struct Case {
        kRect32f in, out;
    } cases[] = {
        { { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
        { { 1, 2, 3, inf }, { 0, 0, 1, 1 } },
        { { nan, 2, 3, 4 }, { 0, 0, 1, 1 } },
        { { 1, k32F_NULL, 3, 4 }, { 0, 0, 1, 1 } },
        { { 2, 3, 0, 0 }, { 1.5f, 2.5f, 1, 1 } },
        { { 2, 3, -4, 0 }, { 2, 2.5f, -4, 1 } },
    };
    for (const Case& c : cases)
        expectRect(c.out, vexal::FixWorld(c.in));
}

TEST(Display2dScene, PointConversionTable)
{
    struct Case {
        kType type;
        std::vector<k8u> bytes;
        kPoint32f expected;
    };
    // Copies the object representation of a value, which lets one table hold inputs of many
    // different types. The type beside it must describe the same layout.
    auto bytes = [](const auto& v) {
        std::vector<k8u> b(sizeof(v));
        std::memcpy(b.data(), &v, sizeof(v));
        return b;
    };
    const kPoint32f null = { k32F_NULL, k32F_NULL };
    // A scalar goes to y, with x as its index, 0 here. A null or NaN makes both coordinates null,
    // as does one null coordinate of a 16-bit point. A spot's first field is divided by 256: 512
    // gives y = 2, with x = 7 from the second. Sums divide the second field by the first, 10 / 4 =
    // 2.5, and a first field of 0 gives null instead of a division. For the spot with width, 0x300
    // = 768 gives 768 / 256 = 3, so the 0x05 in the top byte does not reach the position.
    const Case cases[] = {
        { kTYPE_8S, bytes(k8s(-3)), { 0, -3 } },
        { kTYPE_16S, bytes(k16S_NULL), null },
        { kTYPE_32U, bytes(k32U_NULL), null },
        { kTYPE_32U, bytes(k32u(4000000000u)), { 0, 4e9f } },
        { kTYPE_64U, bytes(k64U_NULL), null },
        { kTYPE_64S, bytes(k64S_NULL), null },
        { kTYPE_64F, bytes(k64F_NULL), null },
        { kTYPE_64F, bytes(std::numeric_limits<double>::quiet_NaN()), null },
        { kTYPE_POINT16S, bytes(kPoint16s { 3, -32768 }), null },
        { kTYPE_POINT16S, bytes(kPoint16s { 3, 4 }), { 3, 4 } },
        { kTYPE_POINT64F, bytes(kPoint64f { 1.5, 2.5 }), { 1.5f, 2.5f } },
        { kTYPE_SPOT, bytes(kSpot { 512, 7, 1 }), { 7, 2 } },
        { kTYPE_SPOT, bytes(kSpot { 512, 7, 0 }), null },
        { kTYPE_SUMS, bytes(kSums { 4, 10 }), { 0, 2.5f } },
        { kTYPE_SUMS, bytes(kSums { 0, 10 }), null },
        { kTYPE_SPOT_WIDTH, bytes(kSpotWidth { 0x05000300, 9, 0 }), { 9, 3 } },
        { kTYPE_SPOT_WIDTH, bytes(kSpotWidth { 0x05000300, 9, 0x8000 }), null },
    };
    for (const Case& c : cases) {
        kPoint32f p {};
        ASSERT_EQ(kOK, vexal::ConvertPoints(c.type, c.bytes.data(), 1, &p)) << c.type;
        EXPECT_FLOAT_EQ(c.expected.x, p.x) << c.type;
        EXPECT_FLOAT_EQ(c.expected.y, p.y) << c.type;
    }
    kPoint32f p;
    // The twelve characters are just enough bytes for one point of three 32-bit coordinates; the
    // type has to be refused with this particular status.
    EXPECT_EQ(kERROR_NOTIMPL, vexal::ConvertPoints(kTYPE_POINT3D32S, "abcdefghijkl", 1, &p));
}

TEST(Display2dScene, RefusedAndEmptyData)
{
    kArray1 points3d = nullptr;
    ASSERT_EQ(kOK, kArray1_Construct(&points3d, kTYPE_POINT3D32S, 4));
    // Asked before the array is handed to the scene below, which owns it from then on. A refusal
    // here does not make construction fail: the scene is built with status kOK and no layers.
    EXPECT_EQ(0, kDisplay2dScene_CanVisualize(points3d));
    EXPECT_EQ(0, kDisplay2dScene_CanVisualize(nullptr));
    Scene built(points3d);
    EXPECT_EQ(kOK, built.status);
    EXPECT_EQ(0u, kDisplay2dScene_LayerCount(built)) << "an item type the scene cannot show leaves it empty";

    kArray2 empty = nullptr;
    ASSERT_EQ(kOK, kArray2_Construct(&empty, kTYPE_16U, 0, 640));
    Scene zero(empty);
    EXPECT_EQ(kOK, zero.status);
    EXPECT_EQ(0u, kDisplay2dScene_LayerCount(zero)) << "a zero dimension gives an empty scene";

    Scene none(nullptr);
    EXPECT_EQ(kOK, none.status);
    EXPECT_EQ(0u, kDisplay2dScene_LayerCount(none));
}

TEST(Display2dScene, ImagesAndArraysBecomeOneBackgroundPicture)
{
    kArray3 cube = nullptr;
    ASSERT_EQ(kOK, kArray3_Construct(&cube, kTYPE_8U, 3, 2, 5));
    Scene scene(cube);
    ASSERT_EQ(kOK, scene.status);
    EXPECT_STREQ("Image", kDisplay2dScene_Title(scene));
    EXPECT_STREQ("Columns", kDisplay2dScene_XTitle(scene));
    // Three dimensions are flattened to rows and columns: 3 rows from dimension 0 and 2 x 5 = 10
    // columns. The world keeps the row count as a negative height, so a reader of it must not
    // assume positive sizes.
    expectRect({ 0, 0, 10, -3 }, kDisplay2dScene_World(scene));
    kDisplay2dImageItem background = kDisplay2dScene_Background(scene);
    ASSERT_NE(nullptr, background);
    EXPECT_EQ(10u, kDisplay2dImageItem_SourceInfo(background).width) << "width = dimension 2 x dimension 1";
    EXPECT_EQ(3u, kDisplay2dImageItem_SourceInfo(background).height);
}

TEST(Display2dScene, PlotsGiveOneLayerPerElement)
{
    kPlot plot = nullptr;
    ASSERT_EQ(kOK, kPlot_Construct(&plot));
    kPlot_SetTitles(plot, "Profile", "mm", "um");
    // The height of 0 is deliberate: the scene repairs it to 1 centred on 0, which gives the y of
    // -0.5 expected below, while the width of 20 is kept.
    kPlot_SetWorld(plot, 0, 0, 20, 0);
    // The second number is a length, not an end: 500 + 1000 gives the picture's maximum of 1500.
    kPlot_SetZ(plot, 500, 1000);
    kImage image = nullptr;
    ASSERT_EQ(kOK, kImage_Construct(&image, kTYPE_16U, 4, 2));
    kData_SetLabel(image, "Heights");
    ASSERT_EQ(kOK, kPlot_Add(plot, image));
    kGraphic graphic = nullptr;
    ASSERT_EQ(kOK, kPlot_AddGraphic(plot, "Spots", &graphic));
    k32s pen = 0;
    kGraphic_AddPen(graphic, 0xFF00FF00, 2.0f, &pen);
    kPoint32f* line = nullptr;
    ASSERT_EQ(kOK, kGraphic_DrawPolyline32f(graphic, pen, 3, &line));
    // The draw call hands out a pointer into the graphic's own storage, so the coordinates have to
    // be written before the scene is built from the plot. Their x values 0, 1, 2 increase, which
    // is what xRises reports.
    line[0] = { 0, 0 }, line[1] = { 1, 2 }, line[2] = { 2, 1 };

    Scene scene(plot);
    ASSERT_EQ(kOK, scene.status);
    EXPECT_STREQ("Profile", kDisplay2dScene_Title(scene));
    EXPECT_STREQ("um", kDisplay2dScene_YTitle(scene));
    expectRect({ 0, -0.5f, 20, 1 }, kDisplay2dScene_World(scene));
    // Layers follow the order in which elements were added to the plot: the image is layer 0 and
    // the graphic layer 1. The names come from the image's label and from the name given to the
    // graphic.
    ASSERT_EQ(2u, kDisplay2dScene_LayerCount(scene));
    EXPECT_STREQ("Heights", kDisplay2dScene_LayerName(scene, 0));
    EXPECT_STREQ("Spots", kDisplay2dScene_LayerName(scene, 1));
    kDisplay2dImageItem picture = kDisplay2dScene_Background(scene);
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(500, kDisplay2dImageItem_Minimum(picture));
    EXPECT_EQ(1500, kDisplay2dImageItem_Maximum(picture));
    EXPECT_STREQ("mm", kDisplay2dImageItem_XTitle(picture));
    const PointsItem* polyline = scene.item<PointsItem>(1);
    ASSERT_NE(nullptr, polyline);
    // A polyline is drawn with style 0, unlike a plain array of scalars, which gets 2; width and
    // colour come from its pen.
    EXPECT_EQ(0, polyline->style);
    EXPECT_EQ(2.0f, polyline->lineWidth);
    EXPECT_EQ(0xFF00FF00u, polyline->lineColor);
    EXPECT_TRUE(polyline->xRises);
}

namespace {

// A plot holding one graphic that `fill` draws into; the scene built from it.
template <typename F> kPlot graphicPlot(F&& fill)
{
    kPlot plot = nullptr;
    EXPECT_EQ(kOK, kPlot_Construct(&plot));
    kGraphic graphic = nullptr;
    EXPECT_EQ(kOK, kPlot_AddGraphic(plot, "G", &graphic));
    // The graphic belongs to the plot, so `fill` adds to it and nothing here destroys it. The
    // returned plot passes to the scene that is built from it.
    fill(graphic);
    return plot;
}

k32s* wordsOf(kGraphic g, kSize index)
{
    // The index counts everything stored in the graphic, pens and brushes included. A brush or
    // font takes one place and kGraphic_AddPen takes two, so a polyline after one pen is at index
    // 2, and points after a pen, a brush and a marker are at 2 + 1 + 1 = 4. Constness is cast away
    // so that a test can damage the stored words.
    return static_cast<k32s*>(const_cast<void*>(kGraphic_At(g, index)));
}

} // namespace

TEST(Display2dScene, GraphicItemsFollowPenAndBrushRules)
{
    // `items` is the number of items expected in the single layer. A fillMode of 0 means that the
    // mode is not compared, which suits cases without an item and items that have no fill.
    struct Case {
        const char* name;
        void (*fill)(kGraphic);
        kSize items;
        k32s fillMode;
    } cases[] = {
        { "pen without brush, no brush: skipped",
            [](kGraphic g) {
                k32s pen = 0;
                // No brush has the id 99, so the pen resolves to no colour, and with brush id 0
                // there is nothing left to draw with.
                kGraphic_AddPenOfBrush(g, 99, 1, &pen);
                kGraphic_DrawPolygon32f(g, pen, 0, 3, nullptr);
            },
            0, 0 },
        { "brush only: filled without outline",
            [](kGraphic g) {
                k32s brush = 0;
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                kGraphic_DrawPolygon32f(g, 0, brush, 3, nullptr);
            },
            1, kDISPLAY2D_FILL_ONLY },
        { "pen and brush: filled and outlined",
            [](kGraphic g) {
                k32s pen = 0, brush = 0;
                kGraphic_AddPen(g, 0xFF00FF00, 1, &pen);
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                // Two rectangles from one draw call make a single item, which is why one is
                // expected and not two.
                kGraphic_DrawRects32f(g, pen, brush, 2, nullptr);
            },
            1, kDISPLAY2D_FILL_AND_OUTLINE },
        { "shape whose fifth word is 2: skipped",
            [](kGraphic g) {
                k32s brush = 0;
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                kGraphic_DrawRects32f(g, 0, brush, 2, nullptr);
                wordsOf(g, 1)[4] = 2;
            },
            0, 0 },
        { "pen id naming a brush: missing",
            [](kGraphic g) {
                k32s brush = 0;
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                // A brush id is passed where a pen is wanted. The id exists, so the lookup has to
                // check the kind of the entry and not just its presence.
                kGraphic_DrawPolyline32f(g, brush, 2, nullptr);
            },
            0, 0 },
        { "points without a marker: skipped",
            [](kGraphic g) {
                k32s brush = 0;
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                kGraphic_DrawPoints32f(g, 0, brush, 0, 2, nullptr);
            },
            0, 0 },
        { "polyline count beyond its data: skipped",
            [](kGraphic g) {
                k32s pen = 0;
                kGraphic_AddPen(g, 0xFF00FF00, 1, &pen);
                kGraphic_DrawPolyline32f(g, pen, 2, nullptr);
                // The item holds two points. A reader that trusted this count would run far past
                // the end of its data.
                wordsOf(g, 2)[4] = 1000000;
            },
            0, 0 },
        { "negative point count: skipped",
            [](kGraphic g) {
                k32s pen = 0, brush = 0, marker = 0;
                kGraphic_AddPen(g, 0xFF00FF00, 1, &pen);
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                kGraphic_AddMarker(g, kMARKER_SQUARE, 8, &marker);
                kGraphic_DrawPoints32f(g, pen, brush, marker, 2, nullptr);
                wordsOf(g, 4)[4] = -5;
            },
            0, 0 },
        { "shape count beyond its data: skipped",
            [](kGraphic g) {
                k32s brush = 0;
                kGraphic_AddSolidBrush(g, 0xFF0000FF, &brush);
                kGraphic_DrawRotatedEllipses32f(g, 0, brush, 1, nullptr);
                // For shapes the count is the fourth word; one ellipse is stored but two are
                // claimed, the smallest possible excess.
                wordsOf(g, 1)[3] = 2;
            },
            0, 0 },
        { "image larger than its pixels: skipped",
            [](kGraphic g) {
                const kRect32f r = { 0, 0, 4, 4 };
                kGraphic_DrawImage32f(g, kTYPE_16U, 4, 4, &r, nullptr);
                wordsOf(g, 0)[3] = 4000;
            },
            0, 0 },
        { "image of 16u: one picture",
            [](kGraphic g) {
                const kRect32f r = { 0, 0, 4, 4 };
                kGraphic_DrawImage32f(g, kTYPE_16U, 4, 4, &r, nullptr);
            },
            1, 0 },
        { "text without a terminator: skipped",
            [](kGraphic g) {
                k32s font = 0, brush = 0;
                kGraphic_AddFont(g, kFONT_FAMILY_SANS, 0, 10, &font);
                kGraphic_AddSolidBrush(g, 0xFFFFFFFF, &brush);
                kGraphic_DrawString32f(g, font, brush, 1, 1, 0, 0, "abc");
                char* text = const_cast<char*>(kGraphicString32f_Data(kGraphic_At(g, 2)));
                // "abc" fills positions 0 to 2, so this overwrites the terminating zero and leaves
                // a string without an end inside the item.
                text[3] = 'd';
            },
            0, 0 },
        { "text with font and brush",
            [](kGraphic g) {
                k32s font = 0, brush = 0;
                kGraphic_AddFont(g, kFONT_FAMILY_SANS, 0, 10, &font);
                kGraphic_AddSolidBrush(g, 0xFFFFFFFF, &brush);
                kGraphic_DrawString32s(g, font, brush, 1, 1, 90, kANCHOR_LEFT, "abc");
            },
            1, 0 },
    };
    for (const Case& c : cases) {
        Scene scene(graphicPlot(c.fill));
        ASSERT_EQ(kOK, scene.status) << c.name;
        // The layer exists even when its items are skipped, so a bad item changes the item count
        // and not the numbering of later layers.
        ASSERT_EQ(1u, kDisplay2dScene_LayerCount(scene)) << c.name;
        EXPECT_EQ(c.items, kDisplay2dScene_ItemCount(scene, 0)) << c.name;
        if (c.items == 1 && c.fillMode) {
            const void* item = kDisplay2dScene_ItemAt(scene, 0, 0);
            // Items begin with their kind as a 32-bit integer, so it can be read before the
            // concrete type is known. The cases with a fill mode yield polygons or shapes, and the
            // cast below relies on that.
            const k32s kind = *static_cast<const k32s*>(item);
            const k32s mode = kind == kDISPLAY2D_ITEM_POLYGONS
                ? static_cast<const vexal::PolygonItem*>(item)->fillMode
                : static_cast<const vexal::ShapeItem*>(item)->fillMode;
            EXPECT_EQ(c.fillMode, mode) << c.name;
        }
    }
}

TEST(Display2dScene, EachGraphicHasItsOwnFontEntries)
{
    kPlot plot = nullptr;
    ASSERT_EQ(kOK, kPlot_Construct(&plot));
    for (const char* label : { "First", "Second" }) {
        kGraphic g = nullptr;
        ASSERT_EQ(kOK, kPlot_AddGraphic(plot, label, &g));
        k32s font = 0, brush = 0;
        kGraphic_AddFont(g, kFONT_FAMILY_SERIF, kFONT_STYLE_BOLD, 12, &font);
        kGraphic_AddSolidBrush(g, 0xFFFFFFFF, &brush);
        kGraphic_DrawString32f(g, font, brush, 0, 0, 0, 0, label);
    }
    Scene scene(plot);
    ASSERT_EQ(kOK, scene.status);
    // Both graphics ask for the same family, style and size, yet the entries are not merged. Font
    // ids count within one graphic, so the text of the second has to be mapped to index 1 of the
    // scene's common list.
    EXPECT_EQ(2u, kDisplay2dScene_FontEntryCount(scene));
    const auto* second = scene.item<vexal::TextItem>(1);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(1u, second->fontIndex) << "the second graphic's text uses the second entry";
    EXPECT_STREQ("Second", second->text);
}

TEST(Display2dScene, LegendColoursByItemKind)
{
    Scene points(array<k16u>(kTYPE_16U, { 1, 2 }));
    EXPECT_EQ(0xFFFF0000u, vexal::ItemLegendColor(kDisplay2dScene_ItemAt(points, 0, 0)));
    kArray2 picture = nullptr;
    ASSERT_EQ(kOK, kArray2_Construct(&picture, kTYPE_8U, 2, 2));
    Scene image(picture);
    EXPECT_EQ(0u, vexal::ItemLegendColor(kDisplay2dScene_ItemAt(image, 0, 0)))
        << "pictures have no legend entry";
}
