/* Terrain and polar models for the mesh tests, the benchmark and the gallery. The caller owns
 * (disposes of) what they return. */
#ifndef VEXAL_TESTS_MESHSAMPLES_H
#define VEXAL_TESTS_MESHSAMPLES_H

#include <corra/corra.h>
#include <cstddef>
#include <cstring>
#include <functional>

namespace sample {

/** Heights of a profile: column j, row i. */
using HeightFn = std::function<k16s(std::size_t j, std::size_t i)>;

/* The world plane of a region: row end, origin, column end. */
struct Plane {
    kPoint3d32s rowEnd;
    kPoint3d32s origin;
    kPoint3d32s columnEnd;
};

/** Columns along +x and rows along +z, one unit per sample, so heights (along r x c) go up +y:
 * vertex (i, j) lies at (j + 0.5, height, i + 0.5). */
inline Plane PlaneXZ(std::size_t width, std::size_t height)
{
    return { { 0, 0, static_cast<k32s>(height) }, { 0, 0, 0 }, { static_cast<k32s>(width), 0, 0 } };
}

/** A 16s profile of width x height with optional bytes of padding at the end of every row. */
inline kImage Profile(std::size_t width, std::size_t height, const HeightFn& heights, std::size_t padding = 0)
{
    kImage image = kNULL;
    kImage_Create(&image);
    kImage_Init(image, kTYPE_16S, width, height, width * sizeof(k16s) + padding);
    for (std::size_t i = 0; i < height; ++i)
        for (std::size_t j = 0; j < width; ++j) {
            const k16s v = heights(j, i);
            std::memcpy(kImage_At(image, j, i), &v, sizeof v);
        }
    return image;
}

/** A region over `plane` with the given profile (taken over). */
inline kTerrain Region(kImage profile, const Plane& plane, bool inverted = false)
{
    kTerrain region = kNULL;
    kTerrain_Construct(
        &region, profile, &plane.rowEnd, &plane.origin, &plane.columnEnd, inverted ? kTRUE : kFALSE);
    return region;
}

/** A one-region terrain model of width x height samples over PlaneXZ. */
inline kTerrainModel Terrain(
    std::size_t width, std::size_t height, const HeightFn& heights, bool inverted = false)
{
    kTerrainModel model = kNULL;
    kTerrainModel_Construct(&model);
    kTerrainModel_AddRegion(model, Region(Profile(width, height, heights), PlaneXZ(width, height), inverted));
    return model;
}

/** A BGRX image whose pixel (x, y) has blue x, green y, red `red`, with optional row padding. */
inline kImage GradientOverlay(std::size_t width, std::size_t height, k8u red, std::size_t padding = 0)
{
    kImage image = kNULL;
    kImage_Create(&image);
    kImage_Init(image, kTYPE_RGB, width, height, width * 4 + padding);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const kRgb pixel { static_cast<k8u>(x), static_cast<k8u>(y), red, 0 };
            std::memcpy(kImage_At(image, x, y), &pixel, sizeof pixel);
        }
    return image;
}

/** A polar model of `slices` slices of `points` points; slice s is centred at (0, 0, 10 s) and
 * every radius is `radius`. */
inline kPolarModel Polar(std::size_t slices, std::size_t points, k32u radius)
{
    kPolarModel model = kNULL;
    kPolarModel_Construct(&model, slices, points);
    for (std::size_t s = 0; s < slices; ++s) {
        kPolar slice = kPolarModel_At(model, s);
        const kPoint3d32s centre { 0, 0, static_cast<k32s>(10 * s) };
        kPolar_SetCenter(slice, &centre);
        for (std::size_t i = 0; i < points; ++i)
            static_cast<kPolarPoint*>(kPolar_PointAt(slice, i))->radius = radius;
    }
    return model;
}

} // namespace sample

#endif
