/*
 * Runs one operation over the meshes of an owned object list: settings, normals, boxes and the ray
 * pick. MeshAt is the filter behind these loops; it gives null for an index out of range, a null
 * entry or an object of another type, and the loops pass over those. The scene box is a stored
 * union, so BuildBoundingBoxes has to run again after a mesh is added.
 */
#include "CSceneGraph3d.h"

CSceneGraph3d::CSceneGraph3d() = default;

CSceneGraph3d::~CSceneGraph3d()
{
    // Must run here, while the objects and textures still exist; the members are destroyed after
    // this body.
    ReleaseGl();
}

void CSceneGraph3d::Add(CObject3d* object)
{
    objects_.emplace_back(object);
}

CMesh3d* CSceneGraph3d::MeshAt(std::size_t index) const
{
    CObject3d* object = GetAt(index);
    return object && object->GetType() == kOBJECT3D_MESH ? static_cast<CMesh3d*>(object) : nullptr;
}

int CSceneGraph3d::AddTexture(std::unique_ptr<CTexture> texture)
{
    textures_.push_back(std::move(texture));
    return static_cast<int>(textures_.size() - 1);
}

void CSceneGraph3d::BuildBoundingBoxes()
{
    box_ = CBox3d {};
    bool first = true;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        CMesh3d* mesh = MeshAt(i);
        if (!mesh)
            continue;
        mesh->BuildBoundingBox();
        // The first mesh replaces the default box, which is the point (0, 0, 0). Widening that
        // instead would pull the origin in: a mesh from 100 to 200 would give 0 to 200.
        if (first)
            box_ = mesh->GetBoundingBox();
        else
            box_.Widen(mesh->GetBoundingBox());
        first = false;
    }
}

void CSceneGraph3d::SetShowSuppressed(bool show)
{
    forEachMesh([&](CMesh3d* mesh) { mesh->SetShowSuppressed(show); });
}

void CSceneGraph3d::SelectTexture(int set)
{
    if (set != 0 && set != 1)
        return;
    forEachMesh([&](CMesh3d* mesh) { mesh->currentTexture = mesh->overlay[set]; });
}

void CSceneGraph3d::SetNormalBinding(int binding)
{
    forEachMesh([&](CMesh3d* mesh) { mesh->SetNormalBinding(binding); });
}

void CSceneGraph3d::SetColorBinding(int binding)
{
    forEachMesh([&](CMesh3d* mesh) { mesh->SetColorBinding(binding); });
}

int CSceneGraph3d::CalculateNormalPerFace()
{
    if (objects_.empty())
        return 0;
    forEachMesh([&](CMesh3d* mesh) { mesh->CalculateNormalPerFace(); });
    return 1;
}

int CSceneGraph3d::CalculateNormalPerVertex()
{
    if (objects_.empty())
        return 0;
    forEachMesh([&](CMesh3d* mesh) { mesh->CalculateNormalPerVertex(); });
    return 1;
}

bool CSceneGraph3d::PickVertex(
    const CVector3d& o, const CVector3d& d, CVector3d* hit, bool cull, CMesh3d** mesh, CFace3d** face)
{
    bool found = false;
    double best = 0.0;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        CMesh3d* candidate = MeshAt(i);
        if (!candidate)
            continue;
        CVector3d point;
        CFace3d* hitFace = nullptr;
        if (!candidate->Pick(o, d, cull, &point, &hitFace))
            continue;
        const double dx = double(point.x) - o.x, dy = double(point.y) - o.y, dz = double(point.z) - o.z;
        const double distance = dx * dx + dy * dy + dz * dz;
        // Squared distances order hits as distances do. The outputs are written only here, so a
        // miss leaves the caller's values untouched.
        if (!found || distance < best) {
            found = true;
            best = distance;
            if (hit)
                *hit = point;
            if (mesh)
                *mesh = candidate;
            if (face)
                *face = hitFace;
        }
    }
    return found;
}
