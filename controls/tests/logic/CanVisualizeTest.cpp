/*
 * Pins down which visualizer type accepts which kind of data, by asking kVisualizer::CanVisualize
 * for each pair of a table. Objects makes one sample of each kind and disposes them together, and
 * the tests only query them. The answers depend on the object's type, its item type and, for
 * lists, the number of columns.
 */
#include "common/SampleData.h"

#include <array>
#include <corra/corra.h>
#include <gtest/gtest.h>
#include <string>
#include <vexal/kVisualizer.h>

namespace {

// Members with a sample initializer are ready before the constructor's body runs; the others start
// as null handles which the body fills.
struct Objects {
    kObject string = sample::String("text");
    kObject values16u = sample::Values16u({ 1, 2, 3 });
    kObject points = sample::Points32f({ { 1, 2 } });
    kObject nameValue = sample::NameValueList({ { "a", "1" } });
    kObject threeLists = nullptr;
    kObject table = sample::TextTable({ { "a" }, { "b" } });
    kObject grid16u = nullptr;
    kObject cube178 = nullptr;
    kObject image8u = nullptr;
    kObject image64f = nullptr;
    kObject collection32s = nullptr;
    kObject stamps = nullptr;
    kObject plot = nullptr;
    kObject terrain = nullptr;
    kObject terrain35 = nullptr;
    kObject polar = nullptr;

    Objects()
    {
        threeLists = sample::NameValueList({ { "a", "1" } });
        kArrayList extra = sample::StringList("Other", { "x" });
        // Items are passed by address, and here the item is itself a handle. It adds a third
        // column to the two that the name-value list has.
        kArrayList_Add(threeLists, &extra);
        kArray2_Construct(&grid16u, kTYPE_16U, 2, 3);
        kArray3_Construct(&cube178, kTYPE_COLOR, 2, 2, 2);
        kImage_Construct(&image8u, kTYPE_8U, 4, 4);
        kImage_Construct(&image64f, kTYPE_64F, 4, 4);
        kCollection_Construct(&collection32s, kTYPE_32S, 4);
        k32s v = 7;
        kCollection_Add(collection32s, &v);
        kArray1_Construct(&stamps, kTYPE_STAMP, 2);
        kPlot_Construct(&plot);
        kTerrainModel_Construct(&terrain);
        kTerrainModel_ConstructAs(&terrain35, kTYPE_TERRAIN_MODEL_ALT);
        kPolarModel_Construct(&polar, 2, 4);
    }
    ~Objects()
    {
        // Each handle above has to appear in this list: a member added to the struct but not here
        // would not be disposed.
        for (kObject o : { string, values16u, points, nameValue, threeLists, table, grid16u, cube178, image8u,
                 image64f, collection32s, stamps, plot, terrain, terrain35, polar })
            kData_Dispose(o);
    }
};

TEST(CanVisualize, AnswersPerTypeByObjectAndItemType)
{
    Objects o;
    struct Case {
        const char* what;
        kObject data;
        std::array<int, 6> expected; // mesh, display, chart, property table, text view, 2-D display
    };
    // Near pairs show what decides: numbers and stamps are both one-dimensional arrays, yet only
    // numbers suit the 2-D display, and a third column takes a list out of the property table.
    const Case cases[] = {
        { "string", o.string, { 0, 0, 0, 0, 1, 0 } },
        { "kArray1 16u", o.values16u, { 0, 0, 1, 1, 0, 1 } },
        { "kArray1 32f points", o.points, { 0, 0, 1, 1, 0, 1 } },
        { "kArray1 stamps", o.stamps, { 0, 0, 1, 1, 0, 0 } },
        { "list of two lists", o.nameValue, { 0, 0, 0, 1, 0, 0 } },
        { "list of three lists", o.threeLists, { 0, 0, 0, 0, 0, 0 } },
        { "kArray2 text", o.table, { 0, 0, 0, 0, 0, 0 } },
        { "kArray2 16u", o.grid16u, { 0, 1, 0, 0, 0, 1 } },
        { "kArray3 colour", o.cube178, { 0, 0, 0, 0, 0, 1 } },
        { "kImage 8u", o.image8u, { 0, 1, 0, 0, 0, 1 } },
        { "kImage 64f", o.image64f, { 0, 1, 0, 0, 0, 1 } },
        { "collection 32s", o.collection32s, { 0, 0, 1, 1, 0, 0 } },
        { "plot", o.plot, { 0, 1, 1, 0, 0, 1 } },
        { "terrain model", o.terrain, { 1, 0, 0, 0, 0, 0 } },
        { "polar model", o.polar, { 1, 0, 0, 0, 0, 0 } },
        // Only type 46 is a terrain model here; 35 is another type with the same layout.
        { "type 35", o.terrain35, { 0, 0, 0, 0, 0, 0 } },
    };
    // The loop index serves both as type number and as column, so the six answers must stay in the
    // order of the enum's values.
    for (const Case& c : cases)
        for (int type = 0; type < 6; ++type)
            EXPECT_EQ(kVisualizer::CanVisualize(static_cast<kVisualizerType>(type), c.data), c.expected[type])
                << c.what << ", type " << type;
}

TEST(CanVisualize, RefusesUnknownTypesAndNullData)
{
    Objects o;
    // The 16-bit array is accepted by three of the known types, so a 0 here is due to the type
    // number and not to the data.
    for (int type : { 6, 7, -1, 1000 })
        EXPECT_EQ(kVisualizer::CanVisualize(static_cast<kVisualizerType>(type), o.values16u), 0) << type;
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(kVisualizer::CanVisualize(static_cast<kVisualizerType>(type), nullptr), 0) << type;
}

} // namespace
