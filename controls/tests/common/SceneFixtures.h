/* Scenes built from sample models, and the reference for picking. */
#ifndef VEXAL_TESTS_SCENEFIXTURES_H
#define VEXAL_TESTS_SCENEFIXTURES_H

#include "mesh/CSceneGraph3d.h"
#include "mesh/MeshBuilder.h"

namespace sample {

/* The scene MeshBuilder makes of `model` (which it disposes of); with `prepared`, also its
 * normals, boxes and octrees, as the mesh view's loading thread leaves it. */
struct BuiltScene {
    MeshBuilder builder;
    CSceneGraph3d* scene = nullptr;
    explicit BuiltScene(kObject model, bool prepared = false)
    {
        scene = builder.Build(model);
        kData_Dispose(model);
        if (scene && prepared) {
            scene->CalculateNormalPerFace();
            scene->CalculateNormalPerVertex();
            scene->BuildBoundingBoxes();
        }
    }
    ~BuiltScene() { builder.FreeScene(scene); }
    BuiltScene(const BuiltScene&) = delete;
    BuiltScene& operator=(const BuiltScene&) = delete;
    CMesh3d& Mesh(std::size_t i = 0) const { return *scene->MeshAt(i); }
};

/** Every face of every mesh tested with the same ray-triangle test the octree pick uses; the
 * nearest hit is kept (the first one on a tie). */
inline bool BruteForcePick(const CSceneGraph3d& scene, const CVector3d& o, const CVector3d& d, CVector3d* hit,
    CFace3d** face = nullptr)
{
    bool found = false;
    double best = 3.4e38;
    for (std::size_t m = 0; m < scene.Count(); ++m) {
        CMesh3d* mesh = scene.MeshAt(m);
        if (!mesh)
            continue;
        for (std::size_t f = 0; f < mesh->FaceCount(); ++f) {
            CFace3d& candidate = mesh->Face(f);
            CVector3d point;
            if ((!candidate.valid && !mesh->IsShowingSuppressed()) || !candidate.IntersectRay(o, d, &point))
                continue;
            const double dx = double(point.x) - o.x, dy = double(point.y) - o.y, dz = double(point.z) - o.z;
            const double distance = dx * dx + dy * dy + dz * dz;
            if (distance < best) {
                best = distance;
                found = true;
                *hit = point;
                if (face)
                    *face = &candidate;
            }
        }
    }
    return found;
}

} // namespace sample

#endif
