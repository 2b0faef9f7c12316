#include "CMesh3d.h"

#include "CColorRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int rampIndex(float y, float lo, float hi)
{
    float t = (y - lo) / (hi - lo) * 255.0f;
    if (std::isnan(t))
        t = 0.0f;
    t = std::clamp(t, 0.0f, 255.0f);
    return static_cast<int>(std::floor(t));
}

void setColor(std::uint8_t* color, const CColorRamp& ramp, int index)
{
    color[0] = ramp.Red(index);
    color[1] = ramp.Green(index);
    color[2] = ramp.Blue(index);
    color[3] = 255;
}

} // namespace

CMesh3d::CMesh3d() = default;

CMesh3d::~CMesh3d()
{
    ReleaseList();
}

void CMesh3d::SetSize(std::size_t vertexCount, std::size_t faceCount)
{
    vertices_.clear();
    faces_.clear();
    vertices_.resize(vertexCount);
    faces_.resize(faceCount);
    texCoords_.clear();
    texIndices_.clear();
    octree_.Clear();
    dirty_ = true;
}

void CMesh3d::BuildBoundingBox()
{
    if (vertices_.empty())
        return;
    bool any = false;
    CVector3d lo, hi;
    for (const CVertex3d& v : vertices_) {
        if (!v.valid && !showSuppressed_)
            continue;
        if (!any) {
            lo.Set(v.x, v.y, v.z);
            hi = lo;
            any = true;
            continue;
        }
        lo.Set(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
        hi.Set(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    }
    if (any)
        box_.Set(lo, hi);
    octree_.Build(box_, vertices_.data(), vertices_.size());

    longestEdge_ = -1.0f; // measured by the next pick
}

float CMesh3d::longestEdge()
{
    if (longestEdge_ < 0.0f) {
        float longest = 0.0f;
        for (const CFace3d& f : faces_) {
            longest = std::max(longest, (f.v[1]->Position() - f.v[0]->Position()).LengthSquared());
            longest = std::max(longest, (f.v[2]->Position() - f.v[1]->Position()).LengthSquared());
            longest = std::max(longest, (f.v[0]->Position() - f.v[2]->Position()).LengthSquared());
        }
        longestEdge_ = std::sqrt(longest);
    }
    return longestEdge_;
}

bool CMesh3d::Pick(const CVector3d& o, const CVector3d& d, bool cull, CVector3d* hit, CFace3d** face)
{
    octree_.CollectLeaves(o, d, &leaves_);
    if (leaves_.empty())
        return false;
    // Each face is tested once per pick: its mark holds the number of the last pick that saw it.
    if (++pickCount_ == 0) {
        for (CFace3d& f : faces_)
            f.pickMark = 0;
        pickCount_ = 1;
    }
    const std::uint32_t mark = pickCount_;
    // Every corner of a face the ray hits lies within the longest edge of the hit point, so
    // within that distance of the ray's line; the faces of a farther vertex cannot be hit and
    // are left for their nearer corners. The faces tested, and their order, stay the same.
    const double dLength = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    if (dLength == 0.0)
        return false;
    const float ux = float(d.x / dLength), uy = float(d.y / dLength), uz = float(d.z / dLength);
    const auto magnitude = [](const CVector3d& v) {
        return std::max({ std::fabs(v.x), std::fabs(v.y), std::fabs(v.z) });
    };
    // Room for rounding in float: relative to the edge and to the size of the coordinates.
    const float reach
        = longestEdge() * 1.001f + 1e-5f * (magnitude(o) + magnitude(box_.min) + magnitude(box_.max));
    const float reach2 = reach * reach;
    const float ox = o.x, oy = o.y, oz = o.z;
    double best = 3.4e38;
    bool found = false;
    CVector3d point;
    for (std::uint32_t leaf : leaves_) {
        const std::span<const std::uint32_t> indices = octree_.LeafVertices(leaf);
        const std::span<const COctree3d::Position> positions = octree_.LeafPositions(leaf);
        // Runs far from the ray are passed over; the others are swept without branching,
        // keeping the near positions, which are then visited in order.
        const std::span<const COctree3d::Chunk> chunks = octree_.LeafChunks(leaf);
        near_.resize(positions.size());
        std::size_t nearCount = 0;
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            if (!COctree3d::LineNearBox(chunks[c].min, chunks[c].max, o, d, reach))
                continue;
            const std::size_t end = std::min(positions.size(), (c + 1) * COctree3d::kChunk);
            for (std::size_t k = c * COctree3d::kChunk; k < end; ++k) {
                const float wx = positions[k].x - ox, wy = positions[k].y - oy, wz = positions[k].z - oz;
                const float cx = wy * uz - wz * uy, cy = wz * ux - wx * uz, cz = wx * uy - wy * ux;
                near_[nearCount] = static_cast<std::uint32_t>(k);
                nearCount += cx * cx + cy * cy + cz * cz <= reach2;
            }
        }
        for (std::size_t n = 0; n < nearCount; ++n) {
            const CVertex3d& vertex = vertices_[indices[near_[n]]];
            for (CFace3d* f : vertex.faces) {
                if (f->pickMark == mark)
                    continue;
                f->pickMark = mark;
                if (!f->valid && !showSuppressed_)
                    continue;
                if (cull && f->normal.Dot(d) < 0.0f)
                    continue;
                if (!f->IntersectRay(o, d, &point))
                    continue;
                const double dx = double(point.x) - o.x, dy = double(point.y) - o.y,
                             dz = double(point.z) - o.z;
                const double distance = dx * dx + dy * dy + dz * dz;
                if (distance < best) {
                    best = distance;
                    found = true;
                    if (hit)
                        *hit = point;
                    if (face)
                        *face = f;
                }
            }
        }
    }
    return found;
}

void CMesh3d::CalculateNormalPerFace()
{
    for (CFace3d& f : faces_)
        if (f.IsConsistent())
            f.CalculateNormal();
    dirty_ = true;
}

void CMesh3d::CalculateNormalPerVertex()
{
    for (CVertex3d& v : vertices_) {
        if (v.faces.empty())
            continue;
        CVector3d sum;
        for (const CFace3d* f : v.faces)
            sum += f->normal;
        sum.Normalize();
        v.normal = sum;
    }
    dirty_ = true;
}

void CMesh3d::ColorByHeight(const CColorRamp& ramp, float lo, float hi)
{
    for (CVertex3d& v : vertices_)
        setColor(v.color, ramp, rampIndex(v.y, lo, hi));
    for (CFace3d& f : faces_) {
        const float mean = (f.v[0]->y + f.v[1]->y + f.v[2]->y) / 3.0f;
        setColor(f.color, ramp, rampIndex(mean, lo, hi));
    }
    dirty_ = true;
}

void CMesh3d::SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    for (CVertex3d& v : vertices_) {
        v.color[0] = red, v.color[1] = green, v.color[2] = blue, v.color[3] = 255;
    }
    for (CFace3d& f : faces_) {
        f.color[0] = red, f.color[1] = green, f.color[2] = blue, f.color[3] = 255;
    }
    dirty_ = true;
}

void CMesh3d::SetNormalBinding(int binding)
{
    normalBinding_ = binding;
    dirty_ = true;
}

void CMesh3d::SetColorBinding(int binding)
{
    colorBinding_ = binding;
    dirty_ = true;
}

void CMesh3d::SetShowSuppressed(bool show)
{
    showSuppressed_ = show;
    dirty_ = true;
}
