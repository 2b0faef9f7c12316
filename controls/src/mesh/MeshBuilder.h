/*
 * Turns a terrain model or a polar model of Corra into a scene of triangle meshes, on the mesh
 * view's loading thread: geometry, validity and suppression, overlay textures and their
 * coordinates. Makes no OpenGL call and touches no widget.
 *
 * Models arrive from data channels and view files, so every size is checked before anything is
 * made from it: a terrain profile must be 16-bit signed heights with rows at least 2W bytes
 * apart, and more than kMaxVertices vertices in all give no scene.
 */
#ifndef VEXAL_MESHBUILDER_H
#define VEXAL_MESHBUILDER_H

#include <corra/types.h>
#include <cstddef>
#include <vexal/VexalExport.h>

class CSceneGraph3d;

class VEXAL_API MeshBuilder {
public:
    /** Most vertices of one scene (regions, or slices x points). */
    static constexpr std::size_t kMaxVertices = std::size_t(1) << 26;
    /** Largest texture side an overlay is resampled to. */
    static constexpr k32s kMaxTextureSide = 2048;

    virtual ~MeshBuilder() = default;

    /** A new scene for a terrain model (46, or a type derived from it) or a polar model (41);
     * null for anything else or data it cannot build. The caller frees it with FreeScene. */
    virtual CSceneGraph3d* Build(void* data);
    /** Destroys a scene made by Build, with its meshes and textures. */
    virtual void FreeScene(CSceneGraph3d* scene);

    /** The smallest 2^k (k >= 1) at or above n; n itself when n <= 0. */
    static k32s NextPowerOfTwo(k32s n);
    /** Resamples an overlay (179, or 8-bit grey read from the first byte of each pixel) into a
     * new image of pixel type 179 whose sides are powers of two, by nearest pixel. */
    static kStatus ResampleOverlay(kImage source, kImage* texture);

private:
    CSceneGraph3d* buildTerrain(kTerrainModel model);
    CSceneGraph3d* buildPolar(kPolarModel model);
};

#endif
