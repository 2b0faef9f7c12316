#include "CMesh3d.h"

#include "CColorRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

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
    forgetPickMeasures();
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

    forgetPickMeasures();
}

const CMesh3d::PickMeasures& CMesh3d::pickMeasures()
{
    if (pickMeasured_)
        return pickMeasures_;
    PickMeasures m;
    for (const CFace3d& f : faces_) {
        const CVertex3d &p1 = *f.v[0], &p2 = *f.v[1], &p3 = *f.v[2];
        const double e[3][3] = { { double(p2.x) - p1.x, double(p2.y) - p1.y, double(p2.z) - p1.z },
            { double(p3.x) - p2.x, double(p3.y) - p2.y, double(p3.z) - p2.z },
            { double(p1.x) - p3.x, double(p1.y) - p3.y, double(p1.z) - p3.z } };
        double shortest2 = 0.0, longest2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double l2 = e[k][0] * e[k][0] + e[k][1] * e[k][1] + e[k][2] * e[k][2];
            shortest2 = k == 0 ? l2 : std::min(shortest2, l2);
            longest2 = std::max(longest2, l2);
        }
        // The edge lengths in float, as the sweep over positions measures them.
        m.longestEdge = std::max(m.longestEdge, (p2.Position() - p1.Position()).LengthSquared());
        m.longestEdge = std::max(m.longestEdge, (p3.Position() - p2.Position()).LengthSquared());
        m.longestEdge = std::max(m.longestEdge, (p1.Position() - p3.Position()).LengthSquared());

        const double nx = f.normal.x, ny = f.normal.y, nz = f.normal.z;
        const double nLength = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (nLength == 0.0)
            continue; // never hit
        // Twice the area, along the corners' own normal.
        const double cx = e[0][1] * e[1][2] - e[0][2] * e[1][1], cy = e[0][2] * e[1][0] - e[0][0] * e[1][2],
                     cz = e[0][0] * e[1][1] - e[0][1] * e[1][0];
        const double area2 = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (area2 == 0.0 || shortest2 == 0.0) {
            m.usable = false;
            continue;
        }
        const double deviation
            = std::hypot(nx / nLength - cx / area2, ny / nLength - cy / area2, nz / nLength - cz / area2);
        // The stored plane leaves the corners' plane by at most `offPlane` over the triangle; a
        // point that far off the plane, or inside the test's rounding allowance, can pass the test
        // at most `outside` beyond an edge.
        const double longest = std::sqrt(longest2), shortest = std::sqrt(shortest2);
        const double offPlane = deviation * longest;
        const double outside = 2.0
            * (1e-9 * (area2 + longest2) * (area2 + longest2) + offPlane * offPlane * longest2)
            / (area2 * shortest);
        m.planeSlack = std::max(m.planeSlack, offPlane + outside);
        if (!(deviation <= 1e-3))
            m.usable = false;
    }
    m.longestEdge = std::sqrt(m.longestEdge);
    if (!(m.planeSlack <= 1e-2 * m.longestEdge))
        m.usable = false;
    pickMeasures_ = m;
    pickMeasured_ = true;
    return pickMeasures_;
}

std::array<std::uint32_t, 3> CMesh3d::testOrderOf(const CFace3d* f) const
{
    std::array<std::uint32_t, 3> first { UINT32_MAX, UINT32_MAX, UINT32_MAX };
    for (const CVertex3d* corner : f->v) {
        const auto listed = std::find(corner->faces.begin(), corner->faces.end(), f);
        if (listed == corner->faces.end())
            continue;
        const auto index = static_cast<std::uint32_t>(IndexOf(corner));
        for (std::uint32_t rank = 0; rank < leaves_.size(); ++rank) {
            // A leaf lists its vertices in increasing order.
            const std::span<const std::uint32_t> indices = octree_.LeafVertices(leaves_[rank]);
            const auto slot = std::lower_bound(indices.begin(), indices.end(), index);
            if (slot == indices.end() || *slot != index)
                continue;
            first = std::min(first,
                { rank, static_cast<std::uint32_t>(slot - indices.begin()),
                    static_cast<std::uint32_t>(listed - corner->faces.begin()) });
            break;
        }
    }
    return first;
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
    const double dLength = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    if (dLength == 0.0)
        return false;
    const PickMeasures& measures = pickMeasures();

    // A vertex lies within its reach (the farthest corner of the faces it lists) of every point
    // of those faces, so within that distance of the ray's line when the ray hits one of them;
    // a farther vertex's faces cannot be hit and are left to their nearer corners.
    const auto magnitude = [](const CVector3d& v) {
        return std::max({ std::fabs(v.x), std::fabs(v.y), std::fabs(v.z) });
    };
    const float size = magnitude(o) + magnitude(box_.min) + magnitude(box_.max);
    // Room for rounding in float: relative to the reach and to the size of the coordinates.
    // Without usable measures every vertex is near.
    const float reachScale = measures.usable ? 1.001f : 0.0f;
    const float reachSlack = measures.usable ? 1e-5f * size : std::numeric_limits<float>::infinity();
    const float reach = octree_.MaxReach() * reachScale + reachSlack;
    const float ox = o.x, oy = o.y, oz = o.z;
    const float ux = float(d.x / dLength), uy = float(d.y / dLength), uz = float(d.z / dLength);

    // Seen along the ray, a face it hits covers the ray's point up to the plane slack: faces
    // whose corners lie clearly on both sides of the point are passed over. Edge functions
    // (twice the signed area of the point and two corners) measure this; `margin` bounds the
    // slack times an edge plus the rounding of the projection.
    double e1[3], e2[3];
    {
        const double u[3] = { d.x / dLength, d.y / dLength, d.z / dLength };
        const int axis = std::fabs(u[0]) <= std::fabs(u[1]) ? (std::fabs(u[0]) <= std::fabs(u[2]) ? 0 : 2)
                                                            : (std::fabs(u[1]) <= std::fabs(u[2]) ? 1 : 2);
        double a[3] = { 0.0, 0.0, 0.0 };
        a[axis] = 1.0;
        double p[3] = { u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2], u[0] * a[1] - u[1] * a[0] };
        const double pLength = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& c : p)
            c /= pLength;
        e1[0] = p[0], e1[1] = p[1], e1[2] = p[2];
        e2[0] = u[1] * p[2] - u[2] * p[1], e2[1] = u[2] * p[0] - u[0] * p[2],
        e2[2] = u[0] * p[1] - u[1] * p[0];
    }
    const double spread = 2.2 * double(reach);
    const double margin
        = 1.01 * (measures.planeSlack + 1e-9 * size) * measures.longestEdge + 1e-12 * spread * spread;
    // The corners are projected in float, off by at most `wobble` on each axis (the differences
    // from the origin and the basis are rounded), which the margin takes in.
    const float f1[3] = { float(e1[0]), float(e1[1]), float(e1[2]) };
    const float f2[3] = { float(e2[0]), float(e2[1]), float(e2[2]) };
    const double wobble = 16.0 * std::numeric_limits<float>::epsilon() * size;
    const float marginF = float(
        margin + 4.0 * wobble * spread + 8.0 * std::numeric_limits<float>::epsilon() * spread * spread);

    // Runs are visited by the distance at which the ray enters their box grown by their reach:
    // a face listed by one of their near vertices is hit no nearer than that, so once a hit is
    // nearer than the next run's entry, the rest cannot change the result. Runs the line
    // misses, or leaves behind the origin, have no near vertex whose faces the ray hits.
    const double stopSlack = 1e-6 * size;
    const COctree3d::LineNear line(o, d);
    runOrder_.clear();
    for (std::uint32_t rank = 0; rank < leaves_.size(); ++rank) {
        const std::span<const COctree3d::Chunk> chunks = octree_.LeafChunks(leaves_[rank]);
        for (std::uint32_t c = 0; c < chunks.size(); ++c) {
            const auto [enter, leave]
                = line.Span(chunks[c].min, chunks[c].max, chunks[c].reach * reachScale + reachSlack);
            if (!(enter <= leave) || leave * dLength < -stopSlack)
                continue;
            runOrder_.push_back({ std::max(0.0, enter * dLength), rank, c });
        }
    }
    std::sort(runOrder_.begin(), runOrder_.end(), [](const RunVisit& a, const RunVisit& b) {
        return a.entry < b.entry
            || (a.entry == b.entry && (a.rank < b.rank || (a.rank == b.rank && a.chunk < b.chunk)));
    });

    double best = 3.4e38;
    CFace3d* bestFace = nullptr;
    std::array<std::uint32_t, 3> bestOrder {};
    bool bestOrderKnown = false;
    CVector3d point;
    for (const RunVisit& run : runOrder_) {
        if (bestFace) {
            const double sure = run.entry - stopSlack;
            if (sure > 0.0 && best < sure * sure)
                break;
        }
        const std::uint32_t leaf = leaves_[run.rank];
        const std::span<const std::uint32_t> indices = octree_.LeafVertices(leaf);
        const COctree3d::Positions positions = octree_.LeafPositions(leaf);
        // The distances to the line are taken for the whole run, then the near entries kept.
        // Once a face is hit, a vertex whose reach ends farther along the ray than that hit has
        // no face that could be nearer.
        const float farthest
            = bestFace ? float(std::sqrt(best)) * 1.000001f : std::numeric_limits<float>::infinity();
        const std::size_t begin = run.chunk * COctree3d::kChunk;
        const std::size_t count = std::min(positions.size - begin, COctree3d::kChunk);
        float away[COctree3d::kChunk];
        for (std::size_t k = 0; k < count; ++k) {
            const float wx = positions.x[begin + k] - ox, wy = positions.y[begin + k] - oy,
                        wz = positions.z[begin + k] - oz;
            const float cx = wy * uz - wz * uy, cy = wz * ux - wx * uz, cz = wx * uy - wy * ux;
            const float r = positions.reach[begin + k] * reachScale + reachSlack;
            const float along = wx * ux + wy * uy + wz * uz;
            away[k] = std::max(cx * cx + cy * cy + cz * cz - r * r, along - r - farthest);
        }
        std::uint32_t near[COctree3d::kChunk];
        std::size_t nearCount = 0;
        for (std::size_t k = 0; k < count; ++k) {
            near[nearCount] = static_cast<std::uint32_t>(begin + k);
            nearCount += away[k] <= 0.0f;
        }
        // The faces of the near vertices not yet seen in this pick, then those the ray may meet.
        std::size_t candidateCount = 0;
        for (std::size_t n = 0; n < nearCount; ++n) {
            const CVertex3d& vertex = vertices_[indices[near[n]]];
            if (candidates_.size() < candidateCount + vertex.faces.size())
                candidates_.resize(2 * (candidateCount + vertex.faces.size()));
            for (CFace3d* f : vertex.faces) {
                candidates_[candidateCount] = f;
                candidateCount += f->pickMark != mark;
                f->pickMark = mark;
            }
        }
        if (measures.usable) {
            // Corners gathered axis by axis, so the edge functions are taken several faces at once.
            const std::size_t n = candidateCount;
            if (corners_.size() < 10 * n)
                corners_.resize(20 * n);
            float* corner = corners_.data();
            for (std::size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) {
                    const CVertex3d& v = *candidates_[i]->v[k];
                    corner[(3 * k) * n + i] = v.x;
                    corner[(3 * k + 1) * n + i] = v.y;
                    corner[(3 * k + 2) * n + i] = v.z;
                }
            float* apart = corner + 9 * n;
            for (std::size_t i = 0; i < n; ++i) {
                float x[3], y[3];
                for (int k = 0; k < 3; ++k) {
                    const float wx = corner[(3 * k) * n + i] - ox, wy = corner[(3 * k + 1) * n + i] - oy,
                                wz = corner[(3 * k + 2) * n + i] - oz;
                    x[k] = wx * f1[0] + wy * f1[1] + wz * f1[2];
                    y[k] = wx * f2[0] + wy * f2[1] + wz * f2[2];
                }
                const float a = x[0] * y[1] - y[0] * x[1], b = x[1] * y[2] - y[1] * x[2],
                            c = x[2] * y[0] - y[2] * x[0];
                const float lo = a < b ? (a < c ? a : c) : (b < c ? b : c);
                const float hi = a > b ? (a > c ? a : c) : (b > c ? b : c);
                apart[i] = (lo < -marginF) & (hi > marginF) ? 1.0f : 0.0f;
            }
            std::size_t kept = 0;
            for (std::size_t i = 0; i < n; ++i) {
                candidates_[kept] = candidates_[i];
                kept += apart[i] == 0.0f;
            }
            candidateCount = kept;
        }
        for (std::size_t i = 0; i < candidateCount; ++i) {
            CFace3d* f = candidates_[i];
            if (!f->valid && !showSuppressed_)
                continue;
            if (cull && f->normal.Dot(d) < 0.0f)
                continue;
            if (!f->IntersectRay(o, d, &point))
                continue;
            const double dx = double(point.x) - o.x, dy = double(point.y) - o.y, dz = double(point.z) - o.z;
            const double distance = dx * dx + dy * dy + dz * dz;
            // Among hits at one distance the face first in the leaves' order wins, as if the
            // leaves had been visited as collected.
            if (distance < best) {
                best = distance;
                bestFace = f;
                bestOrderKnown = false;
                if (hit)
                    *hit = point;
            } else if (distance == best && bestFace) {
                if (!bestOrderKnown)
                    bestOrder = testOrderOf(bestFace);
                bestOrderKnown = true;
                const std::array<std::uint32_t, 3> order = testOrderOf(f);
                if (order < bestOrder) {
                    bestFace = f;
                    bestOrder = order;
                    if (hit)
                        *hit = point;
                }
            }
        }
    }
    if (bestFace && face)
        *face = bestFace;
    return bestFace != nullptr;
}

void CMesh3d::CalculateNormalPerFace()
{
    for (CFace3d& f : faces_)
        if (f.IsConsistent())
            f.CalculateNormal();
    forgetPickMeasures();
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
