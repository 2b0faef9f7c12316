/*
 * Supplies the vector, face and box arithmetic of the scene model. Zero-length vectors are left as
 * they are instead of being divided, so a triangle without area keeps a zero normal, and
 * IntersectRay then never hits it.
 */
#include "Geometry3d.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

CObject3d::~CObject3d() = default;

int CObject3d::BuildList()
{
    qWarning("CObject3d::BuildList : virtual function");
    return 1;
}

int CObject3d::Draw()
{
    qWarning("CObject3d::Draw : virtual function");
    return 1;
}

float CVector3d::Length() const
{
    return std::sqrt(LengthSquared());
}

void CVector3d::Normalize()
{
    const float length = Length();
    if (length != 0.0f)
        *this /= length;
}

void CVector3d::SetLength(float length)
{
    const float current = Length();
    if (current != 0.0f) {
        // For example (3, 4, 0) set to length 10 has factor 2 and becomes (6, 8, 0).
        const float factor = length / current;
        x *= factor;
        y *= factor;
        z *= factor;
    }
}

void CVertex3d::AddFace(CFace3d* face)
{
    if (std::find(faces.begin(), faces.end(), face) == faces.end())
        faces.push_back(face);
}

CVertex3d* CFace3d::NearestVertex(const CVector3d& point) const
{
    // Stays null when no corner is set.
    CVertex3d* nearest = nullptr;
    float best = 0.0f;
    for (CVertex3d* corner : v) {
        if (!corner)
            continue;
        const float d = (corner->Position() - point).LengthSquared();
        if (!nearest || d < best) {
            nearest = corner;
            best = d;
        }
    }
    return nearest;
}

bool CFace3d::IsConsistent() const
{
    // Two unset corners compare equal, so such a face is inconsistent too.
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
        return false;
    for (int i = 0; i < 3; ++i) {
        const CFace3d* n = neighbour[i];
        // An open edge has no neighbour; several of them are allowed.
        if (!n)
            continue;
        if (n == this)
            return false;
        for (int j = i + 1; j < 3; ++j)
            if (neighbour[j] == n)
                return false;
        if (std::find(std::begin(n->neighbour), std::end(n->neighbour), this) == std::end(n->neighbour))
            return false;
    }
    return true;
}

void CFace3d::CalculateNormal()
{
    const CVector3d q1 = v[0]->Position();
    // Corner order decides the side: (0,0,0), (1,0,0), (0,1,0) gives +z, and swapping the last two
    // gives -z. All three corners must be set.
    normal = (v[1]->Position() - q1).Cross(v[2]->Position() - q1);
    normal.Normalize();
}

void CBox3d::Widen(const CBox3d& other)
{
    min.Set(std::min(min.x, other.min.x), std::min(min.y, other.min.y), std::min(min.z, other.min.z));
    max.Set(std::max(max.x, other.max.x), std::max(max.y, other.max.y), std::max(max.z, other.max.z));
}
