// The scene's own item records (points, polygons, texts, shapes); image and marker items are
// opaque classes of their own. Every record starts with its kind.
#ifndef VEXAL_DISPLAY2D_SCENEITEMS_H
#define VEXAL_DISPLAY2D_SCENEITEMS_H

#include "display2d/Display2dTypes.h"

#include <vector>

namespace vexal {

struct PointRun {
    kSize start;
    kSize count;
};

struct PointsItem {
    k32s kind = kDISPLAY2D_ITEM_POINTS;
    kType pointType = kTYPE_POINT32F; // 162 (32-bit signed) or 163 (floats)
    const void* points = nullptr; // in the data object, or `converted`
    kSize count = 0;
    std::vector<kPoint32f> converted;
    std::vector<PointRun> runs;
    k32s style = 0; // 0 lines, 1 points, 2 both
    k32f lineWidth = 1;
    k32f pointSize = 4;
    kColor lineColor = 0;
    kColor pointColor = 0;
    kRect32f bounds {};
    bool xRises = false; // x never falls over the points: strips may be decimated

    // Decimated vertices for one page and viewport.
    struct Cache {
        bool valid = false;
        kRect32f world {};
        k32s viewport[4] = {};
        std::vector<kPoint32f> strip;
        std::vector<PointRun> runs;
        std::vector<kPoint32f> dots;
    } cache;
};

struct PolygonItem {
    k32s kind = kDISPLAY2D_ITEM_POLYGONS;
    kType pointType = kTYPE_POINT32F;
    kSize pointsPerPolygon = 0;
    const void* points = nullptr;
    k32s fillMode = 0;
    k32f lineWidth = 1;
    kColor lineColor = 0;
    kColor fillColor = 0;
};

struct TextItem {
    k32s kind = kDISPLAY2D_ITEM_TEXT;
    kDisplay2dFont font = nullptr;
    const kChar* text = nullptr;
    kSize fontIndex = 0;
    kColor color = 0;
    k32s anchor = 0;
    k32f angle = 0;
    k32f x = 0;
    k32f y = 0;
    kRect32f extent {};
};

struct ShapeItem {
    k32s kind = kDISPLAY2D_ITEM_SHAPES;
    k32s shapeKind = 0; // 0..7: rectangles, ellipses, turned ones; 32-bit signed or float
    kSize count = 0;
    const void* data = nullptr;
    k32s fillMode = 0;
    k32f lineWidth = 1;
    kColor lineColor = 0;
    kColor fillColor = 0;
};

} // namespace vexal

#endif
