// Handles and plain records shared by the drawing parts of the OpenGL 2-D display.
#ifndef VEXAL_DISPLAY2D_TYPES_H
#define VEXAL_DISPLAY2D_TYPES_H

#include <corra/corra.h>
#include <vexal/VexalExport.h>

typedef struct kDisplay2dCanvasClass* kDisplay2dCanvas;
typedef struct kDisplay2dFontClass* kDisplay2dFont;
typedef struct kDisplay2dFontLibraryClass* kDisplay2dFontLibrary;
typedef struct kDisplay2dSceneClass* kDisplay2dScene;
typedef struct kDisplay2dImageItemClass* kDisplay2dImageItem;
typedef struct kDisplay2dMarkersClass* kDisplay2dMarkers;

/* Scene item kinds: every item record starts with one of these. */
enum kDisplay2dItemKind {
    kDISPLAY2D_ITEM_IMAGE = 0,
    kDISPLAY2D_ITEM_POINTS = 1,
    kDISPLAY2D_ITEM_POLYGONS = 2,
    kDISPLAY2D_ITEM_MARKERS = 3,
    kDISPLAY2D_ITEM_TEXT = 4,
    kDISPLAY2D_ITEM_SHAPES = 5,
};

enum kDisplay2dDemosaic {
    kDISPLAY2D_DEMOSAIC_NONE = 0,
    kDISPLAY2D_DEMOSAIC_REDUCE = 1,
    kDISPLAY2D_DEMOSAIC_BILINEAR = 2,
    kDISPLAY2D_DEMOSAIC_GRADIENT = 3,
};

enum kDisplay2dValueMap {
    kDISPLAY2D_VALUE_MAP_GREYSCALE = 0,
    kDISPLAY2D_VALUE_MAP_COLOR = 1,
};

/* Fill modes of polygons, shapes, ellipses and markers. */
enum kDisplay2dFillMode {
    kDISPLAY2D_FILL_OUTLINE = 0,
    kDISPLAY2D_FILL_ONLY = 1,
    kDISPLAY2D_FILL_AND_OUTLINE = 2,
};

/* What an image item is made from and what the canvas draws. */
typedef struct {
    k32u width;
    k32u height;
    kType pixelType;
    kSize stride; /* bytes */
    k32s cfa;
    void* data;
} kDisplay2dImageInfo;

typedef struct {
    k32f pointSizeRange[2];
    k32f pointSizeGranularity;
    k32f lineWidthRange[2];
    k32f lineWidthGranularity;
} kDisplay2dCanvasInfo;

#endif
