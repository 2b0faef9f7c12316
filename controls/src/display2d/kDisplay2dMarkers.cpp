/*
 * Draws one marker shape at many points, keeping its pixel size whatever the world scale. Draw
 * takes one of three routes: plain GL points for tiny markers and filled circles, a ready-made
 * picture placed at all points in one batch, or the shape drawn point by point. The first two need
 * Prepare, which Draw calls itself if it has not run since the last change of look. The point
 * array is not copied at construction, so it must outlive the markers.
 */
#include "display2d/kDisplay2dMarkers.h"

#include "display2d/kDisplay2dCanvas.h"

#include <memory>
#include <new>
#include <vector>

struct kDisplay2dMarkersClass {
    k32s kind = kDISPLAY2D_ITEM_MARKERS;
    kType pointType = kTYPE_POINT32F;
    kSize count = 0;
    // Borrowed from the caller; Destroy does not free it.
    const void* points = nullptr;
    k32s shape = 0;
    k32f size = 0;
    k32s fillMode = kDISPLAY2D_FILL_OUTLINE;
    k32f lineWidth = 1;
    kColor lineColor = 0;
    kColor fillColor = 0;
    // Corners relative to the marker's centre, in pixels.
    kPoint32f outline[4] = {};
    // Stays 0 for circles, which use bounds instead, and for unknown shapes.
    k32s vertexCount = 0;
    kRect32f bounds {};
    // Made by Prepare.
    bool prepared = false;
    // The points as floats with the null ones left out. It is a snapshot: later changes to the
    // caller's array show up here only after a setter has cleared prepared.
    std::vector<kPoint32f> batch;
    // Null when the look has no sprite; Draw then falls back to single shapes.
    std::shared_ptr<const vexal::MarkerPicture> picture;
};

kStatus kDisplay2dMarkers_Construct(
    kDisplay2dMarkers* markers, k32s shape, k32f size, kType pointType, kSize count, const void* points)
{
    if (!markers)
        return kERROR_PARAMETER;
    auto* m = new (std::nothrow) kDisplay2dMarkersClass();
    if (!m)
        return kERROR_MEMORY;
    m->shape = shape;
    m->size = size;
    m->pointType = pointType;
    m->count = count;
    m->points = points;
    const k32f h = size / 2;
    // A size of 10 gives a box from -5 to 5 on both axes, centred on the point.
    m->bounds = { -h, -h, size, size };
    switch (shape) {
    case kMARKER_CROSS:
        // Cross and plus are two separate lines, so corners 0 and 1 form one stroke and 2 and 3
        // the other.
        m->outline[0] = { -h, h }, m->outline[1] = { h, -h }, m->outline[2] = { h, h },
        m->outline[3] = { -h, -h };
        m->vertexCount = 4;
        break;
    case kMARKER_PLUS:
        m->outline[0] = { -h, 0 }, m->outline[1] = { h, 0 }, m->outline[2] = { 0, h },
        m->outline[3] = { 0, -h };
        m->vertexCount = 4;
        break;
    case kMARKER_SQUARE:
        // Polygon corners follow the edge round; listing them crosswise would give a bow tie
        // instead of a square.
        m->outline[0] = { -h, -h }, m->outline[1] = { h, -h }, m->outline[2] = { h, h },
        m->outline[3] = { -h, h };
        m->vertexCount = 4;
        break;
    case kMARKER_TRIANGLE:
        m->outline[0] = { -h, -h }, m->outline[1] = { h, -h }, m->outline[2] = { 0, h };
        m->vertexCount = 3;
        break;
    case kMARKER_DIAMOND:
        m->outline[0] = { 0, h }, m->outline[1] = { -h, 0 }, m->outline[2] = { 0, -h },
        m->outline[3] = { h, 0 };
        m->vertexCount = 4;
        break;
    default:
        break;
    }
    *markers = m;
    return kOK;
}

kStatus kDisplay2dMarkers_Destroy(kDisplay2dMarkers markers)
{
    delete markers;
    return kOK;
}

kStatus kDisplay2dMarkers_SetLineWidth(kDisplay2dMarkers m, k32f width)
{
    m->lineWidth = width;
    // The picture is made from the line width, colours and fill mode, so each of these setters
    // makes the next Prepare build it again, together with the batch.
    m->prepared = false;
    return kOK;
}
kStatus kDisplay2dMarkers_SetLineColor(kDisplay2dMarkers m, kColor color)
{
    m->lineColor = color;
    m->prepared = false;
    return kOK;
}
kStatus kDisplay2dMarkers_SetFillColor(kDisplay2dMarkers m, kColor color)
{
    m->fillColor = color;
    m->prepared = false;
    return kOK;
}
kStatus kDisplay2dMarkers_SetFillMode(kDisplay2dMarkers m, k32s mode)
{
    m->fillMode = mode;
    m->prepared = false;
    return kOK;
}
kColor kDisplay2dMarkers_LegendColor(kDisplay2dMarkers m)
{
    // A fill colour of 0 counts as not set, so the legend then takes the line colour.
    return m->fillColor != 0 ? m->fillColor : m->lineColor;
}

// Copies all four entries and returns how many count: 3 for a triangle, whose last entry is zero,
// and 0 for a circle or an unknown shape.
k32s kDisplay2dMarkers_Outline(kDisplay2dMarkers m, kPoint32f outline[4])
{
    for (int i = 0; i < 4; ++i)
        outline[i] = m->outline[i];
    return m->shape == kMARKER_CIRCLE ? 0 : m->vertexCount;
}

// At size 2 or less no shape can be made out, so all become points. Above that just filled circles
// without an outline qualify, up to the largest point the GL offers: with a limit of 64, such a
// circle of 8 is a point but a cross of 8 is not.
kBool kDisplay2dMarkers_DrawnAsPoints(kDisplay2dMarkers m, k32f maxPointSize)
{
    return m->size <= 2
        || (m->shape == kMARKER_CIRCLE && m->fillMode == kDISPLAY2D_FILL_ONLY && m->size <= maxPointSize);
}

namespace {

// False when either coordinate is null. Any type other than 32-bit float points is read as 32-bit
// integers, which above 16777216 can lose their last digits as floats.
bool pointAt(kDisplay2dMarkers m, kSize i, float* x, float* y)
{
    if (m->pointType == kTYPE_POINT32F) {
        const kPoint32f& p = static_cast<const kPoint32f*>(m->points)[i];
        if (p.x == k32F_NULL || p.y == k32F_NULL)
            return false;
        *x = p.x, *y = p.y;
        return true;
    }
    const kPoint32s& p = static_cast<const kPoint32s*>(m->points)[i];
    if (p.x == k32S_NULL || p.y == k32S_NULL)
        return false;
    *x = static_cast<float>(p.x), *y = static_cast<float>(p.y);
    return true;
}

// Draws around the current origin, so the caller must first have translated to the marker and set
// colours, fill mode and line width.
kStatus drawShape(kDisplay2dMarkers m, kDisplay2dCanvas canvas)
{
    switch (m->shape) {
    case kMARKER_CROSS:
    case kMARKER_PLUS:
        return kDisplay2dCanvas_DrawLines32f(canvas, m->outline, 2, 2);
    case kMARKER_SQUARE:
    case kMARKER_TRIANGLE:
    case kMARKER_DIAMOND:
        return kDisplay2dCanvas_DrawPolygons32f(canvas, m->outline, static_cast<kSize>(m->vertexCount), 1);
    case kMARKER_CIRCLE:
        return kDisplay2dCanvas_DrawEllipses32f(canvas, &m->bounds, 1, m->size / 100.0);
    default:
        return kOK;
    }
}

} // namespace

// Builds what the two batch routes need and does nothing when it is still current. Without a
// picture set the sprite is made for these markers alone.
kStatus kDisplay2dMarkers_Prepare(kDisplay2dMarkers m, vexal::ScenePictures* pictures)
{
    if (m->prepared)
        return kOK;
    try {
        m->batch.clear();
        m->batch.reserve(m->count);
        for (kSize i = 0; i < m->count && m->points; ++i) {
            float x, y;
            if (pointAt(m, i, &x, &y))
                m->batch.push_back({ x, y });
        }
        const vexal::MarkerLook look { m->shape, m->size, m->fillMode, m->lineWidth, m->lineColor,
            m->fillColor };
        // Dropped first, so a look that no longer has a sprite does not keep the old one.
        m->picture = nullptr;
        if (vexal::MarkerSpriteSide(look) > 0)
            m->picture = pictures ? pictures->Get(look) : vexal::MakeMarkerPicture(look);
    } catch (const std::bad_alloc&) {
        // prepared is still false here, so the next Draw tries again instead of showing a partial
        // batch.
        m->batch.clear();
        m->picture = nullptr;
        return kERROR_MEMORY;
    }
    m->prepared = true;
    return kOK;
}

// Borrowed: the pointer holds until the next rebuild or Destroy, and is null before the first
// Prepare.
const void* kDisplay2dMarkers_Picture(kDisplay2dMarkers m)
{
    return m->picture.get();
}

kStatus kDisplay2dMarkers_Draw(kDisplay2dMarkers m, kDisplay2dCanvas canvas, const kRect32f* world)
{
    // A marker of no size shows nothing (as a point the GL would refuse its size).
    if (m->count == 0 || !m->points || !(m->size > 0))
        return kOK;
    if (kDisplay2dMarkers_DrawnAsPoints(m, kDisplay2dCanvas_Info(canvas).pointSizeRange[1])) {
        if (!m->prepared) {
            vexal::ScenePictures pictures(kDisplay2dCanvas_MarkerPictures(canvas));
            const kStatus prepared = kDisplay2dMarkers_Prepare(m, &pictures);
            if (prepared != kOK)
                return prepared;
        }
        // A point has a single colour, so the line colour stands for the whole marker unless it is
        // fill only.
        kDisplay2dCanvas_SetLineColor(
            canvas, m->fillMode == kDISPLAY2D_FILL_ONLY ? m->fillColor : m->lineColor);
        kDisplay2dCanvas_SetPointSize(canvas, m->size);
        // The points as floats without the null ones; those that overlap the plot are drawn.
        return kDisplay2dCanvas_DrawOverlappingPoints32f(canvas, world, m->batch.data(), m->batch.size());
    }
    // An unknown shape has nothing to outline; it shows up only through the point route above.
    if (m->vertexCount == 0 && m->shape != kMARKER_CIRCLE)
        return kOK;
    if (!m->prepared) {
        vexal::ScenePictures pictures(kDisplay2dCanvas_MarkerPictures(canvas));
        const kStatus prepared = kDisplay2dMarkers_Prepare(m, &pictures);
        if (prepared != kOK)
            return prepared;
    }
    const vexal::MarkerPicture* picture = m->picture.get();
    // The sprite is drawn as a GL point, so one wider than the largest point size has to go the
    // slow way below.
    if (picture && picture->side > 0 && picture->side <= kDisplay2dCanvas_Info(canvas).pointSizeRange[1]) {
        // All markers in one batch: the points in the world mapping, the picture at each.
        return kDisplay2dCanvas_DrawSprites32f(canvas, picture, world, m->batch.data(), m->batch.size());
    }
    kDisplay2dCanvas_SetFillMode(canvas, m->fillMode);
    kDisplay2dCanvas_SetLineColor(canvas, m->lineColor);
    kDisplay2dCanvas_SetFillColor(canvas, m->fillColor);
    kDisplay2dCanvas_SetLineWidth(canvas, m->lineWidth);
    k32s vx, vy, vw, vh;
    kDisplay2dCanvas_Viewport(canvas, &vx, &vy, &vw, &vh);
    // A negative world size reverses the axis, so world x then belongs to the right edge. With
    // world x 0, width -100 and a viewport 400 wide from 0, the point 25 lands at 400 + 400 * 25 /
    // -100 = 300.
    const float originX = static_cast<float>(world->width >= 0 ? vx : vx + vw);
    const float originY = static_cast<float>(world->height >= 0 ? vy : vy + vh);
    // Markers keep their pixel size: they are drawn in canvas pixels.
    kStatus status = kDisplay2dCanvas_PushMatrix(canvas);
    if (status == kOK)
        status = kDisplay2dCanvas_SetWorld(canvas, static_cast<k32f>(vx), static_cast<k32f>(vy),
            static_cast<k32f>(vw), static_cast<k32f>(vh));
    for (kSize i = 0; i < m->count && status == kOK; ++i) {
        float x, y;
        // This route reads the caller's array directly, so it has to skip null points itself.
        if (!pointAt(m, i, &x, &y))
            continue;
        const float px = originX + static_cast<float>(vw) * (x - world->x) / world->width;
        const float py = originY + static_cast<float>(vh) * (y - world->y) / world->height;
        // Each marker gets its own matrix level, because translations add up: after one at 10, a
        // marker meant for 30 would land at 40.
        status = kDisplay2dCanvas_PushMatrix(canvas);
        if (status == kOK)
            status = kDisplay2dCanvas_Translate(canvas, px, py);
        if (status == kOK)
            status = drawShape(m, canvas);
        const kStatus popped = kDisplay2dCanvas_PopMatrix(canvas);
        // The first error is kept and ends the loop; a later pop cannot hide it.
        status = status == kOK ? popped : status;
    }
    const kStatus popped = kDisplay2dCanvas_PopMatrix(canvas);
    return status == kOK ? popped : status;
}
