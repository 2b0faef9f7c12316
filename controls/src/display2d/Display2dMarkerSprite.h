// A marker as one small picture, so that any number of markers of one look is drawn as a single
// batch of point sprites. The picture is made without GL (on the render thread, with the scene).
#ifndef VEXAL_DISPLAY2D_MARKERSPRITE_H
#define VEXAL_DISPLAY2D_MARKERSPRITE_H

#include "display2d/Display2dTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vexal {

struct MarkerLook {
    k32s shape = 0;
    k32f size = 0;
    k32s fillMode = kDISPLAY2D_FILL_OUTLINE;
    k32f lineWidth = 1;
    kColor lineColor = 0;
    kColor fillColor = 0;
};

/* Largest marker drawn as a sprite; larger ones are drawn shape by shape. */
constexpr k32s kMaxSpriteSide = 64;

/* The side of the picture of a look: the marker, its outline and a transparent border, odd so that
 * the point's centre is a pixel's centre. 0 for unknown shapes and sizes beyond the limit. */
VEXAL_API k32s MarkerSpriteSide(const MarkerLook& look);
/* The picture of a look as drawn with smoothing: fill and outline by the fill mode (a fill alone
 * gets a one-pixel edge in its own colour), coverage from 4 x 4 samples per pixel. */
VEXAL_API std::vector<k8u> RasteriseMarker(const MarkerLook& look);

/* Whether two looks give the same picture (sizes and widths compared bit for bit). */
VEXAL_API bool SameLook(const MarkerLook& a, const MarkerLook& b);

/* A marker's picture: a square RGBA image (straight alpha, top row first) drawn centred on each
 * point; a side of 0 draws nothing. Shared by every markers item of its look. */
struct MarkerPicture {
    MarkerLook look;
    k32s side = 0;
    std::vector<k8u> rgba; /* side x side x 4 bytes */
};

/* Pictures kept for reuse across scenes, most recently used first out of the way last: at most
 * `capacity` of them (a picture is at most 65 x 65 x 4 bytes). Safe on any thread; a picture is
 * made outside the lock. */
class VEXAL_API MarkerPictures {
public:
    static constexpr size_t kCapacity = 64;
    explicit MarkerPictures(size_t capacity = kCapacity);
    /* The picture of a look, made when none is kept. Throws std::bad_alloc. */
    std::shared_ptr<const MarkerPicture> Get(const MarkerLook& look);
    /* Pictures made since construction, and kept now. */
    k64u Made() const { return made_.load(); }
    size_t Count() const;

private:
    const size_t capacity_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<const MarkerPicture>> pictures_; // least recently used first
    std::atomic<k64u> made_ { 0 };
};

/* The pictures of one scene being built: each look once, whatever the count of items of that
 * look, taken from the shared pictures when there are any. Used by one thread. */
class VEXAL_API ScenePictures {
public:
    explicit ScenePictures(MarkerPictures* shared)
        : shared_(shared)
    {
    }
    /* Throws std::bad_alloc. */
    std::shared_ptr<const MarkerPicture> Get(const MarkerLook& look);

private:
    struct Hash {
        size_t operator()(const MarkerLook& look) const;
    };
    struct Equal {
        bool operator()(const MarkerLook& a, const MarkerLook& b) const { return SameLook(a, b); }
    };
    MarkerPictures* shared_;
    std::unordered_map<MarkerLook, std::shared_ptr<const MarkerPicture>, Hash, Equal> looks_;
};

/* A picture made without any cache. Throws std::bad_alloc. */
VEXAL_API std::shared_ptr<const MarkerPicture> MakeMarkerPicture(const MarkerLook& look);

} // namespace vexal

#endif
