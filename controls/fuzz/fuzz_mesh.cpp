// The mesh view's data path for every object that arbitrary bytes deserialise to, as its loading
// thread and window thread take it, without OpenGL: the scene of a terrain or polar model
// (geometry, suppression, overlay textures), normals, boxes and octrees, the view's placement,
// grid and colouring by height with the legend, then picks along a few rays and the "Mesh
// Profile" plot of each hit in every cut. No crash, no undefined behaviour, no read beyond what
// an object holds, no leak.
#include "FuzzObjects.h"
#include "mesh/CColorRamp.h"
#include "mesh/CSceneGraph3d.h"
#include "mesh/MeshBuilder.h"
#include "mesh/MeshScales.h"
#include "mesh/MeshSelection.h"
#include "mesh/MeshViewRules.h"

#include <vexal/kMesh.h>

namespace {

struct Ray {
    CVector3d origin, direction;
};

void pickAndCut(CSceneGraph3d& scene, const Ray& ray, bool showSuppressed)
{
    MeshMouseSelection selection;
    CVector3d hit;
    if (!scene.PickVertex(ray.origin, ray.direction, &hit, false, &selection.mesh, &selection.face))
        return;
    selection.valid = true;
    selection.point = hit;
    selection.nearestVertex = selection.face->NearestVertex(hit);
    for (int mode = 2; mode <= 4; ++mode)
        for (bool snap : { false, true }) {
            selection.snap = snap;
            kPlot plot = nullptr;
            if (vexal::BuildSelectionPlot(scene, selection, mode, showSuppressed, &plot) > 0)
                kObject_Destroy(plot);
        }
}

void prepareAndPick(CSceneGraph3d& scene, unsigned choice)
{
    scene.CalculateNormalPerFace();
    scene.CalculateNormalPerVertex();
    const bool showSuppressed = choice & 1;
    scene.SelectTexture(static_cast<int>((choice >> 1) % 3));
    scene.SetShowSuppressed(showSuppressed);
    scene.BuildBoundingBoxes();
    const CBox3d& box = scene.GetBoundingBox();

    float offset[3] = {}, scale = 1;
    vexal::CenterPlacement(box.min, box.max, offset, &scale);
    const float lo[3] = { box.min.x, box.min.y, box.min.z }, hi[3] = { box.max.x, box.max.y, box.max.z };
    for (int axis = 0; axis < 3; ++axis) {
        const vexal::AxisRange range = vexal::FitAxis(lo[axis], hi[axis]);
        vexal::TickOffsets(range.end - range.start, range.step);
    }
    static const CColorRamp ramp = [] {
        CColorRamp r;
        r.BuildRainbow();
        return r;
    }();
    for (std::size_t i = 0; i < scene.Count(); ++i)
        if (CMesh3d* mesh = scene.MeshAt(i))
            mesh->ColorByHeight(ramp, box.min.y, box.max.y);
    vexal::LegendValues(box.min.y, box.max.y);

    const CVector3d centre = (box.min + box.max) * 0.5f;
    const CVector3d size = box.Size();
    const Ray rays[] = {
        { { centre.x, box.max.y + 1 + size.y, centre.z }, { 0.01f, -1, 0.02f } }, // from above
        { { box.min.x - 1 - size.x, centre.y, centre.z }, { 1, -0.05f, 0.1f } }, // grazing
        { { centre.x + size.x, centre.y + size.y, centre.z + size.z }, { -1, -0.5f, -1 } }, // a corner view
    };
    for (const Ray& ray : rays)
        pickAndCut(scene, ray, showSuppressed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<kObject> objects = fuzz::ReadObjects(data, size, 4);
    const unsigned choice = fuzz::Byte(data, size, size - 1);
    MeshBuilder builder;
    for (kObject object : objects) {
        kMesh::CanVisualize(object);
        CSceneGraph3d* scene = builder.Build(object);
        kData_Dispose(object);
        if (!scene)
            continue;
        prepareAndPick(*scene, choice);
        builder.FreeScene(scene);
    }
    return 0;
}
