/*
 * Draws a marker into a small RGBA square on the CPU and keeps such squares for reuse.
 * MarkerSpriteSide sizes the square, shapeOf gives the geometry, and RasteriseMarker tests sample
 * points against inside and outlineDistance, then blends the outline over the fill. ScenePictures
 * looks in its own map first, then turns to the locked MarkerPictures, or draws directly when it
 * was given none. Pictures are handed out as shared pointers to const, so one dropped from the
 * shared list lives on while a scene holds it.
 */
#include "display2d/Display2dMarkerSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexal {

namespace {

struct Vec {
    double x, y;
};

// Projects p onto the line and clamps the foot to the segment, which rounds the line ends: from
// (0, 0) to (4, 0), p = (6, 0) gives t = 1.5, clamped to 1, and a distance of 2. A segment of no
// length is measured from a.
double segmentDistance(Vec p, Vec a, Vec b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t
        = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The shape around (0, 0), y up: its closed outline (polygons) or its two segments (cross, plus).
struct Shape {
    // Corners in order round the outline, or two pairs of end points when `segments` is set; a
    // circle leaves them unused and takes its radius from the caller's h.
    Vec v[4] {};
    int count = 0;
    bool segments = false;
    bool circle = false;
};

Shape shapeOf(const MarkerLook& look)
{
    const double h = look.size / 2.0;
    Shape s;
    switch (look.shape) {
    case kMARKER_CROSS:
        s = { { { -h, h }, { h, -h }, { h, h }, { -h, -h } }, 4, true, false };
        break;
    case kMARKER_PLUS:
        s = { { { -h, 0 }, { h, 0 }, { 0, h }, { 0, -h } }, 4, true, false };
        break;
    case kMARKER_CIRCLE:
        s.circle = true;
        break;
    case kMARKER_SQUARE:
        s = { { { -h, -h }, { h, -h }, { h, h }, { -h, h } }, 4, false, false };
        break;
    case kMARKER_TRIANGLE:
        s = { { { -h, -h }, { h, -h }, { 0, h } }, 3, false, false };
        break;
    case kMARKER_DIAMOND:
        s = { { { 0, h }, { -h, 0 }, { 0, -h }, { h, 0 } }, 4, false, false };
        break;
    default:
        break;
    }
    return s;
}

bool inside(const Shape& s, double h, Vec p)
{
    if (s.circle)
        return p.x * p.x + p.y * p.y <= h * h;
    if (s.segments || s.count < 3)
        return false;
    // Convex: on the same side of every edge.
    int sign = 0;
    // A point on an edge's line has side 0 and rules nothing out, and either winding works. For a
    // square with h = 4, p = (5, 0) gives +32 at the bottom edge and -8 at the right one, so it is
    // outside.
    for (int i = 0; i < s.count; ++i) {
        const Vec a = s.v[i], b = s.v[(i + 1) % s.count];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int side = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (side != 0 && sign != 0 && side != sign)
            return false;
        if (side != 0)
            sign = side;
    }
    return true;
}

double outlineDistance(const Shape& s, double h, Vec p)
{
    if (s.circle)
        return std::fabs(std::hypot(p.x, p.y) - h);
    double best = 1e30;
    if (s.segments) {
        best = std::min(segmentDistance(p, s.v[0], s.v[1]), segmentDistance(p, s.v[2], s.v[3]));
    } else {
        for (int i = 0; i < s.count; ++i)
            best = std::min(best, segmentDistance(p, s.v[i], s.v[(i + 1) % s.count]));
    }
    return best;
}

struct Rgba {
    double r, g, b, a;
};

// The colour is packed with alpha in the top byte, then red, green and blue. Coverage scales alpha
// alone: 0x80FF0000 at coverage 0.5 stays pure red with alpha about 0.25.
Rgba colorOf(kColor c, double coverage)
{
    return { ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
        ((c >> 24) & 0xFF) / 255.0 * coverage };
}

} // namespace

k32s MarkerSpriteSide(const MarkerLook& look)
{
    if (look.shape < kMARKER_CROSS || look.shape > kMARKER_DIAMOND || !std::isfinite(look.size)
        || !std::isfinite(look.lineWidth) || look.size <= 0)
        return 0;
    // Half the marker, half the line (at least one pixel wide) and one pixel of border. Size 8
    // with width 1 reaches 4 + 0.5 + 1 = 5.5, rounded up to 6, so the side is 13; a reach of
    // exactly 32 still passes and gives 65.
    const double reach = look.size / 2.0 + std::max(1.0f, look.lineWidth) / 2.0 + 1.0;
    if (reach > kMaxSpriteSide / 2)
        return 0;
    return 2 * static_cast<k32s>(std::ceil(reach)) + 1;
}

std::vector<k8u> RasteriseMarker(const MarkerLook& look)
{
    const k32s side = MarkerSpriteSide(look);
    std::vector<k8u> rgba(static_cast<size_t>(side) * side * 4, 0);
    if (side == 0)
        return rgba;
    const Shape shape = shapeOf(look);
    const double h = look.size / 2.0;
    const bool lines = shape.segments;
    const bool fill = !lines && look.fillMode != kDISPLAY2D_FILL_OUTLINE;
    const bool outline = lines || look.fillMode != kDISPLAY2D_FILL_ONLY || fill;
    // A fill alone is outlined by its own smooth one-pixel edge, as the canvas draws it.
    const bool edge = !lines && look.fillMode == kDISPLAY2D_FILL_ONLY;
    const double halfWidth = (edge ? 1.0 : std::max(1.0f, look.lineWidth)) / 2.0;
    const kColor outlineColor = edge ? look.fillColor : look.lineColor;
    constexpr int kSamples = 4;
    for (k32s row = 0; row < side; ++row) {
        for (k32s column = 0; column < side; ++column) {
            int filled = 0, outlined = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Sample positions relative to the square's centre, with rows counted down but
                    // y up. At side 13 the first sample of the top left pixel is (-6.375, 6.375).
                    const Vec p = { column + (sx + 0.5) / kSamples - side / 2.0,
                        side / 2.0 - (row + (sy + 0.5) / kSamples) };
                    if (fill && inside(shape, h, p))
                        ++filled;
                    if (outline && outlineDistance(shape, h, p) <= halfWidth)
                        ++outlined;
                }
            const Rgba f = colorOf(look.fillColor, filled / double(kSamples * kSamples));
            const Rgba o = colorOf(outlineColor, outlined / double(kSamples * kSamples));
            // The outline over the fill.
            const double a = o.a + f.a * (1 - o.a);
            k8u* out = &rgba[(static_cast<size_t>(row) * side + column) * 4];
            if (a <= 0) {
                // Clear, in the marker's own colour: filtering between texels then fades the
                // colour out instead of darkening the edge towards black.
                const kColor edgeColor = lines || !fill ? outlineColor : look.fillColor;
                // Alpha keeps the 0 the buffer was filled with.
                out[0] = static_cast<k8u>(edgeColor >> 16);
                out[1] = static_cast<k8u>(edgeColor >> 8);
                out[2] = static_cast<k8u>(edgeColor);
                continue;
            }
            // Dividing by the combined alpha turns the blend back into straight alpha: an outline
            // covering half a pixel with no fill keeps its full colour and only its alpha halves.
            // The division is sound because pixels with a = 0 have already left the loop.
            const auto channel = [&](double co, double cf) {
                return static_cast<k8u>(
                    std::lround(std::clamp((co * o.a + cf * f.a * (1 - o.a)) / a, 0.0, 1.0) * 255));
            };
            out[0] = channel(o.r, f.r);
            out[1] = channel(o.g, f.g);
            out[2] = channel(o.b, f.b);
            out[3] = static_cast<k8u>(std::lround(std::clamp(a, 0.0, 1.0) * 255));
        }
    }
    return rgba;
}

// Bitwise comparison also makes a NaN size equal to itself, so such a look can be found again as a
// map key. The fields are compared one by one.
bool SameLook(const MarkerLook& a, const MarkerLook& b)
{
    return a.shape == b.shape && a.fillMode == b.fillMode && a.lineColor == b.lineColor
        && a.fillColor == b.fillColor && std::memcmp(&a.size, &b.size, sizeof(a.size)) == 0
        && std::memcmp(&a.lineWidth, &b.lineWidth, sizeof(a.lineWidth)) == 0;
}

std::shared_ptr<const MarkerPicture> MakeMarkerPicture(const MarkerLook& look)
{
    auto picture = std::make_shared<MarkerPicture>();
    picture->look = look;
    picture->side = MarkerSpriteSide(look);
    picture->rgba = RasteriseMarker(look);
    return picture;
}

// At least one place, since Get erases the first picture when full and needs one to be there.
MarkerPictures::MarkerPictures(size_t capacity)
    : capacity_(std::max<size_t>(1, capacity))
{
}

std::shared_ptr<const MarkerPicture> MarkerPictures::Get(const MarkerLook& look)
{
    auto find = [&]() -> std::shared_ptr<const MarkerPicture> {
        for (auto it = pictures_.begin(); it != pictures_.end(); ++it)
            if (SameLook((*it)->look, look)) {
                // Moves the hit to the back and closes the gap: a hit on A turns A, B, C into B,
                // C, A. The front therefore stays the next to be dropped.
                std::rotate(it, it + 1, pictures_.end());
                return pictures_.back();
            }
        return nullptr;
    };
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (auto kept = find())
            return kept;
        // Room is made before the drawing, so the push_back below never has to allocate.
        pictures_.reserve(capacity_ + 1);
    }
    // Up to a millisecond of work: outside the lock, so another thread's look is not held up.
    std::shared_ptr<const MarkerPicture> made = MakeMarkerPicture(look);
    // Also counts a picture that is then discarded because another thread stored the same look
    // first.
    ++made_;
    std::lock_guard<std::mutex> guard(lock_);
    if (auto kept = find()) // made meanwhile on another thread
        return kept;
    if (pictures_.size() >= capacity_)
        pictures_.erase(pictures_.begin());
    pictures_.push_back(made);
    return made;
}

size_t MarkerPictures::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pictures_.size();
}

// Hashes the bits of size and width, not their values, to agree with SameLook: looks that compare
// equal must hash equal.
size_t ScenePictures::Hash::operator()(const MarkerLook& look) const
{
    k32u size = 0, width = 0;
    std::memcpy(&size, &look.size, sizeof(size));
    std::memcpy(&width, &look.lineWidth, sizeof(width));
    size_t h = static_cast<size_t>(look.shape) * 0x9E3779B97F4A7C15ull;
    for (const k64u word : { static_cast<k64u>(look.fillMode), static_cast<k64u>(look.lineColor),
             static_cast<k64u>(look.fillColor), static_cast<k64u>(size), static_cast<k64u>(width) })
        h = (h ^ word) * 0x100000001B3ull + (h >> 29);
    return h;
}

std::shared_ptr<const MarkerPicture> ScenePictures::Get(const MarkerLook& look)
{
    auto it = looks_.find(look);
    if (it != looks_.end())
        return it->second;
    // Later items of the same look are served from the map without taking the shared lock.
    std::shared_ptr<const MarkerPicture> picture = shared_ ? shared_->Get(look) : MakeMarkerPicture(look);
    looks_.emplace(look, picture);
    return picture;
}

} // namespace vexal
