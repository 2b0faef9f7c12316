/*
 * Corra: drawing lists (kGraphic, type 30) and plots (kPlot, type 39).
 *
 * A kGraphic is an ordered sequence of item records, each a run of 32-bit words that starts
 * with its kind. Resources (kinds 1..4) carry their id in word 2; drawing items (kinds 5..24)
 * carry no id of their own, their word 2 is already the first field. Readers address the words
 * by position, so the layouts below are fixed (words counted from 1, the kind):
 *
 *   1 brush      kind, id, colour (kColor 0xAARRGGBB: bytes blue, green, red, alpha)
 *   2 pen        kind, id, brush id (the pen's colour is that brush's), width (f)
 *   3 font       kind, id, family (0 serif, other sans serif), style (0 normal, 1 bold, 2 italic),
 *                size in points (f)
 *   4 marker     kind, id, shape (kMARKER_*), size (f)
 *   5/6   polylines        kind, pen, brush, line count, points per line
 *   9/10  polygons         kind, pen, brush, polygon count, points per polygon
 *   11/12 rectangles, 13/14 ellipses (kRect32s/kRect32f each),
 *   15/16 rotated rectangles, 17/18 rotated ellipses (kRotatedRect32s/32f each):
 *                          kind, pen, brush, shape count, 1
 *   19/20 points           kind, pen, brush, marker, point count
 *   21/22 string           kind, font, brush, x, y, angle in degrees, anchor (kANCHOR_* flags)
 *   23/24 image            kind, pixel type, width, height, stride, x, y, width, height
 *
 * The odd kind of each pair has 32-bit signed coordinates (points of type 162), the even kind
 * 32-bit floats (type 163); "(f)" marks a float word. Kinds 7 and 8 do not exist.
 * Every builder writes line and polygon counts of 1 and shape word 5 as 1, so readers that take
 * word 5 as the one point count agree with readers that honour the line count. Image pixels are
 * always packed: the stride word is width * pixel size, and a reader may compute it so.
 * Resource ids are handed out 1, 2, 3, ... across all four resource kinds in the order added.
 *
 * An item's data (points, shapes, the zero-terminated text, pixels) is reached through the
 * kGraphic*_Data accessors from the record pointer. Records and data never move while the
 * graphic lives, whatever is added later.
 *
 * Serialised payload (little-endian): u8 version (1), u32 item count, then per item: u32 word
 * count, the words, u64 data byte count, the data (a text includes its terminator). A reader
 * rejects unknown kinds, wrong word counts, negative counts or dimensions, data whose size
 * disagrees with the words, texts without a terminator and images whose stride is not packed.
 */
#ifndef CORRA_GRAPHIC_H
#define CORRA_GRAPHIC_H

#include <corra/types.h>

/* Item kinds. */
#define kGRAPHIC_BRUSH 1
#define kGRAPHIC_PEN 2
#define kGRAPHIC_FONT 3
#define kGRAPHIC_MARKER 4
#define kGRAPHIC_POLYLINES_32S 5
#define kGRAPHIC_POLYLINES_32F 6
#define kGRAPHIC_POLYGONS_32S 9
#define kGRAPHIC_POLYGONS_32F 10
#define kGRAPHIC_RECTS_32S 11
#define kGRAPHIC_RECTS_32F 12
#define kGRAPHIC_ELLIPSES_32S 13
#define kGRAPHIC_ELLIPSES_32F 14
#define kGRAPHIC_ROTATED_RECTS_32S 15
#define kGRAPHIC_ROTATED_RECTS_32F 16
#define kGRAPHIC_ROTATED_ELLIPSES_32S 17
#define kGRAPHIC_ROTATED_ELLIPSES_32F 18
#define kGRAPHIC_POINTS_32S 19
#define kGRAPHIC_POINTS_32F 20
#define kGRAPHIC_STRING_32S 21
#define kGRAPHIC_STRING_32F 22
#define kGRAPHIC_IMAGE_32S 23
#define kGRAPHIC_IMAGE_32F 24

/* Marker shapes. */
#define kMARKER_CROSS 0
#define kMARKER_PLUS 1
#define kMARKER_CIRCLE 2
#define kMARKER_SQUARE 3
#define kMARKER_TRIANGLE 4
#define kMARKER_DIAMOND 5

/* Font families and styles. */
#define kFONT_FAMILY_SERIF 0
#define kFONT_FAMILY_SANS 1
#define kFONT_STYLE_NORMAL 0
#define kFONT_STYLE_BOLD 1
#define kFONT_STYLE_ITALIC 2

/* String anchor flags; 0 centres the text on its position. */
#define kANCHOR_RIGHT 1
#define kANCHOR_LEFT 2
#define kANCHOR_BOTTOM 4
#define kANCHOR_TOP 8

/* The records as they lie in memory (each field one 32-bit word). */
typedef struct {
    k32s kind, id;
    kColor color;
} kGraphicBrush;
typedef struct {
    k32s kind, id, brush;
    k32f width;
} kGraphicPen;
typedef struct {
    k32s kind, id, family, style;
    k32f size;
} kGraphicFont;
typedef struct {
    k32s kind, id, shape;
    k32f size;
} kGraphicMarker;
/* Kinds 5, 6, 9..18: `count` lines, polygons or shapes of `points` points each (1 for shapes). */
typedef struct {
    k32s kind, pen, brush, count, points;
} kGraphicShapes;
typedef struct {
    k32s kind, pen, brush, marker, count;
} kGraphicPoints;
typedef struct {
    k32s kind, font, brush, x, y, angle, anchor;
} kGraphicString32s;
typedef struct {
    k32s kind, font, brush;
    k32f x, y, angle;
    k32s anchor;
} kGraphicString32f;
typedef struct {
    k32s kind;
    k32s pixelType, width, height, stride;
    k32s x, y, w, h;
} kGraphicImage32s;
typedef struct {
    k32s kind;
    k32s pixelType, width, height, stride;
    k32f x, y, w, h;
} kGraphicImage32f;

CORRA_EXTERN_C_BEGIN

/* An empty graphic. kGraphic_Create is the same call. */
kFx(kStatus) kGraphic_Construct(kGraphic* graphic);
kFx(kStatus) kGraphic_Create(kGraphic* graphic);
/* Replaces the records, data and label of `dst` with a deep copy of those of `src`;
 * on failure `dst` is left as it was. */
kFx(kStatus) kGraphic_Copy(kGraphic dst, kGraphic src);
kFx(kStatus) kGraphic_Destroy(kGraphic graphic);
/* Removes every record; ids start again at 1. */
kFx(kStatus) kGraphic_Clear(kGraphic graphic);
kFx(kSize) kGraphic_Count(kGraphic graphic);
/* Record `index`, or null past the end. */
kFx(const void*) kGraphic_At(kGraphic graphic, kSize index);
/* An iterator over the records in order; kIterator_Next gives a record pointer.
 * Destroy it with kObject_Destroy; it must not outlive the graphic. */
kFx(kStatus) kGraphic_GetIterator(kGraphic graphic, kIterator* iterator);

/* Resources; each returns its id through `id` (may be null). */
kFx(kStatus) kGraphic_AddSolidBrush(kGraphic graphic, kColor color, k32s* id);
/* Adds a brush of `color` (id n) and a pen on it (id n + 1); returns the pen's id. */
kFx(kStatus) kGraphic_AddPen(kGraphic graphic, kColor color, k32f width, k32s* id);
/* Adds a pen on an existing (or missing) brush id. */
kFx(kStatus) kGraphic_AddPenOfBrush(kGraphic graphic, k32s brush, k32f width, k32s* id);
kFx(kStatus) kGraphic_AddFont(kGraphic graphic, k32s family, k32s style, k32f size, k32s* id);
kFx(kStatus) kGraphic_AddMarker(kGraphic graphic, k32s shape, k32f size, k32s* id);

/* Drawing items. Each adds one record with zero-filled data and returns the data to fill
 * through the last argument (may be null). Resource ids of 0 mean "none". */
kFx(kStatus) kGraphic_DrawPolyline32s(kGraphic graphic, k32s pen, kSize count, kPoint32s** points);
kFx(kStatus) kGraphic_DrawPolyline32f(kGraphic graphic, k32s pen, kSize count, kPoint32f** points);
kFx(kStatus) kGraphic_DrawPolygon32s(kGraphic graphic, k32s pen, k32s brush, kSize count, kPoint32s** points);
kFx(kStatus) kGraphic_DrawPolygon32f(kGraphic graphic, k32s pen, k32s brush, kSize count, kPoint32f** points);
kFx(kStatus) kGraphic_DrawRects32s(kGraphic graphic, k32s pen, k32s brush, kSize count, kRect32s** rects);
kFx(kStatus) kGraphic_DrawRects32f(kGraphic graphic, k32s pen, k32s brush, kSize count, kRect32f** rects);
kFx(kStatus) kGraphic_DrawEllipses32s(kGraphic graphic, k32s pen, k32s brush, kSize count, kRect32s** rects);
kFx(kStatus) kGraphic_DrawEllipses32f(kGraphic graphic, k32s pen, k32s brush, kSize count, kRect32f** rects);
kFx(kStatus) kGraphic_DrawRotatedRects32s(
    kGraphic graphic, k32s pen, k32s brush, kSize count, kRotatedRect32s** rects);
kFx(kStatus) kGraphic_DrawRotatedRects32f(
    kGraphic graphic, k32s pen, k32s brush, kSize count, kRotatedRect32f** rects);
kFx(kStatus) kGraphic_DrawRotatedEllipses32s(
    kGraphic graphic, k32s pen, k32s brush, kSize count, kRotatedRect32s** rects);
kFx(kStatus) kGraphic_DrawRotatedEllipses32f(
    kGraphic graphic, k32s pen, k32s brush, kSize count, kRotatedRect32f** rects);
kFx(kStatus) kGraphic_DrawPoints32s(
    kGraphic graphic, k32s pen, k32s brush, k32s marker, kSize count, kPoint32s** points);
kFx(kStatus) kGraphic_DrawPoints32f(
    kGraphic graphic, k32s pen, k32s brush, k32s marker, kSize count, kPoint32f** points);
/* Strings copy `text` (null counts as ""). */
kFx(kStatus) kGraphic_DrawString32s(
    kGraphic graphic, k32s font, k32s brush, k32s x, k32s y, k32s angle, k32s anchor, const kChar* text);
kFx(kStatus) kGraphic_DrawString32f(
    kGraphic graphic, k32s font, k32s brush, k32f x, k32f y, k32f angle, k32s anchor, const kChar* text);
/* An image of packed pixels shown over the world rectangle `rect`. */
kFx(kStatus) kGraphic_DrawImage32s(
    kGraphic graphic, kType pixelType, kSize width, kSize height, const kRect32s* rect, void** pixels);
kFx(kStatus) kGraphic_DrawImage32f(
    kGraphic graphic, kType pixelType, kSize width, kSize height, const kRect32f* rect, void** pixels);

/* Reading a record (`item` is a pointer from kIterator_Next or kGraphic_At). */
kFx(k32s) kGraphicItem_Kind(const void* item);
/* Element type of the item's data: 162/163 for lines, polygons and points, 166/167 for rectangles
 * and ellipses, 169/170 for rotated shapes, 158 (char) for strings, the pixel type for images;
 * 0 for resources and null. */
kFx(kType) kGraphicItem_DataType(const void* item);
/* Point type (162 or 163) of kinds 5, 6, 9, 10, 19, 20; 0 otherwise. */
kFx(kType) kGraphicItem_PointType(const void* item);
/* Bytes of the item's data (a text's include its terminator); 0 for resources and null. Readers
 * check the counts in the words against it before they read the data. */
kFx(kSize) kGraphicItem_DataSize(const void* item);
/* Data of kinds 5, 6, 9..18; null for any other kind. */
kFx(void*) kGraphicShapes_Data(const void* item);
/* Points of kinds 19, 20. */
kFx(void*) kGraphicPoints_Data(const void* item);
/* Zero-terminated text of kind 21 or 22 respectively. */
kFx(const kChar*) kGraphicString32s_Data(const void* item);
kFx(const kChar*) kGraphicString32f_Data(const void* item);
/* Packed pixels of kind 23 or 24 respectively. */
kFx(void*) kGraphicImage32s_Data(const void* item);
kFx(void*) kGraphicImage32f_Data(const void* item);

/* Plots: a world rectangle, titles, a value range and an ordered list of elements (kImage,
 * kGraphic; readers skip other data types). A plot owns its elements: destroying, disposing or
 * cloning it does so to them too. Defaults: world (0, 0, 1, 1), empty titles, z 0, depth 0
 * (automatic range), back colour 0xFF000000.
 * Serialised payload: u8 version (1), world as four f32, the five titles as texts, z and depth as
 * f64, u32 back colour, u32 element count, the elements as nested objects. */
kFx(kStatus) kPlot_Construct(kPlot* plot);
/* Appends a data object, which the plot takes over when this succeeds. Plots cannot be elements. */
kFx(kStatus) kPlot_Add(kPlot plot, kObject item);
/* Appends a new empty graphic labelled `label` (null = none) and returns it; the plot owns it. */
kFx(kStatus) kPlot_AddGraphic(kPlot plot, const kChar* label, kGraphic* graphic);
kFx(kSize) kPlot_Count(kPlot plot);
/* Element `index`; null past the end. */
kFx(kObject) kPlot_At(kPlot plot, kSize index);
/* A negative width or height means a reversed axis. */
kFx(kStatus) kPlot_SetWorld(kPlot plot, k32f x, k32f y, k32f width, k32f height);
kFx(kRect32f) kPlot_World(kPlot plot);
/* Null titles count as "". */
kFx(kStatus) kPlot_SetTitles(kPlot plot, const kChar* title, const kChar* xTitle, const kChar* yTitle);
kFx(kStatus) kPlot_SetZTitle(kPlot plot, const kChar* zTitle);
kFx(kStatus) kPlot_SetProfilerTitle(kPlot plot, const kChar* profilerTitle);
/* Titles; "" when unset or for a handle that is not a plot. */
kFx(const kChar*) kPlot_Title(kPlot plot);
kFx(const kChar*) kPlot_XTitle(kPlot plot);
kFx(const kChar*) kPlot_YTitle(kPlot plot);
kFx(const kChar*) kPlot_ZTitle(kPlot plot);
kFx(const kChar*) kPlot_ProfilerTitle(kPlot plot);
/* Value range [z, z + depth] of image elements; depth 0 = automatic. */
kFx(kStatus) kPlot_SetZ(kPlot plot, k64f z, k64f depth);
kFx(k64f) kPlot_Z(kPlot plot);
kFx(k64f) kPlot_Depth(kPlot plot);
kFx(kStatus) kPlot_SetBackColor(kPlot plot, kColor color);
kFx(kColor) kPlot_BackColor(kPlot plot);

CORRA_EXTERN_C_END

#endif
