#include "COctree3d.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The mesh builder refuses more than 2^26 vertices, which gives depth 21; this only keeps a
// mesh made elsewhere from asking for an absurd tree.
constexpr int kMaxDepth = 22;

int levelOf(std::size_t cell)
{
    return std::bit_width(cell + 1) - 1;
}

inline bool rayMeetsBox(const float min[3], const float max[3], const CVector3d& o, const CVector3d& d)
{
    const float origin[3] = { o.x, o.y, o.z };
    const float dir[3] = { d.x, d.y, d.z };
    bool inside = true;
    for (int a = 0; a < 3; ++a)
        inside = inside && origin[a] >= min[a] && origin[a] <= max[a];
    if (inside)
        return true;
    for (int a = 0; a < 3; ++a) {
        float plane;
        if (origin[a] < min[a])
            plane = min[a];
        else if (origin[a] > max[a])
            plane = max[a];
        else
            continue;
        if (dir[a] == 0.0f)
            continue;
        const float t = (plane - origin[a]) / dir[a];
        if (!(t >= 0.0f))
            continue;
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        const float pb = origin[b] + t * dir[b], pc = origin[c] + t * dir[c];
        if (pb >= min[b] && pb <= max[b] && pc >= min[c] && pc <= max[c])
            return true;
    }
    return false;
}

} // namespace

int COctree3d::DepthFor(std::size_t vertexCount)
{
    const double hundreds = std::floor(static_cast<double>(vertexCount) / 100.0);
    const double d = std::ceil((std::log(hundreds) + 1.0) / std::log(2.0));
    if (!(d >= 1.0))
        return 0;
    return d > kMaxDepth ? kMaxDepth : static_cast<int>(d);
}

bool COctree3d::RayMeetsBox(const float min[3], const float max[3], const CVector3d& o, const CVector3d& d)
{
    return rayMeetsBox(min, max, o, d);
}

void COctree3d::Clear()
{
    depth_ = 0;
    cells_.clear();
    leafStart_.clear();
    indices_.clear();
    xs_.clear();
    ys_.clear();
    zs_.clear();
    reaches_.clear();
    maxReach_ = 0.0f;
    chunkStart_.clear();
    chunks_.clear();
}

template <typename Visit> void COctree3d::forEachLeafHolding(const CVertex3d& vertex, Visit&& visit) const
{
    const float p[3] = { vertex.x, vertex.y, vertex.z };
    const Cell& root = cells_[0];
    for (int a = 0; a < 3; ++a)
        if (!(p[a] >= root.min[a] && p[a] <= root.max[a]))
            return;
    // A vertex on a split plane goes down both sides; at most one such split per axis on any
    // path, so the stack stays small.
    std::size_t stack[2 * kMaxDepth + 2];
    int top = 0;
    stack[top++] = 0;
    const std::size_t leaves = firstLeaf();
    while (top > 0) {
        const std::size_t cell = stack[--top];
        if (cell >= leaves) {
            visit(static_cast<std::uint32_t>(cell - leaves));
            continue;
        }
        const int axis = levelOf(cell) % 3;
        const Cell& c = cells_[cell];
        const Cell& lo = cells_[2 * cell + 1];
        // A cell too narrow to split on this axis keeps its whole box in child 0 (see Build):
        // going down both sides would store the vertex again at every later split.
        if (lo.max[axis] == c.max[axis]) {
            stack[top++] = 2 * cell + 1;
            continue;
        }
        const float mid = lo.max[axis];
        const bool low = p[axis] <= mid, high = p[axis] >= mid;
        if (high)
            stack[top++] = 2 * cell + 2;
        if (low)
            stack[top++] = 2 * cell + 1;
    }
}

void COctree3d::Build(const CBox3d& box, const CVertex3d* vertices, std::size_t vertexCount)
{
    Clear();
    depth_ = DepthFor(vertexCount);
    const std::size_t cellCount = (std::size_t(2) << depth_) - 1;
    cells_.resize(cellCount);
    Cell& root = cells_[0];
    root.min[0] = box.min.x, root.min[1] = box.min.y, root.min[2] = box.min.z;
    root.max[0] = box.max.x, root.max[1] = box.max.y, root.max[2] = box.max.z;
    root.count = 0;
    for (std::size_t cell = 0; cell < firstLeaf(); ++cell) {
        const int axis = levelOf(cell) % 3;
        const Cell& parent = cells_[cell];
        Cell& lo = cells_[2 * cell + 1];
        Cell& hi = cells_[2 * cell + 2];
        lo = parent;
        hi = parent;
        // The middle in double, rounded to a float: in float arithmetic the sum may overflow,
        // and far from the origin a cell one or two floats wide has a middle equal to a bound.
        // Only a middle strictly inside splits the cell; otherwise child 0 keeps the whole box
        // and child 1 stays empty (an inverted box that nothing lies in).
        const float mid = static_cast<float>((double(parent.min[axis]) + double(parent.max[axis])) / 2.0);
        if (parent.min[axis] < mid && mid < parent.max[axis]) {
            lo.max[axis] = mid;
            hi.min[axis] = mid;
        } else {
            hi.min[axis] = std::numeric_limits<float>::infinity();
            hi.max[axis] = -std::numeric_limits<float>::infinity();
        }
    }

    // Two descents per vertex: the first counts the entries of every leaf, which places the
    // leaves' ranges; the second fills them in vertex order. A vertex on a split plane is
    // found in several leaves each time, without a list of them to keep.
    const std::size_t leafCount = LeafCount();
    std::vector<std::uint32_t> fill(leafCount, 0);
    for (std::size_t i = 0; i < vertexCount; ++i)
        forEachLeafHolding(vertices[i], [&](std::uint32_t leaf) { ++fill[leaf]; });
    leafStart_.assign(leafCount + 1, 0);
    for (std::size_t leaf = 0; leaf < leafCount; ++leaf)
        leafStart_[leaf + 1] = leafStart_[leaf] + fill[leaf];
    indices_.resize(leafStart_[leafCount]);
    xs_.resize(leafStart_[leafCount]);
    ys_.resize(leafStart_[leafCount]);
    zs_.resize(leafStart_[leafCount]);
    reaches_.resize(leafStart_[leafCount]);
    std::copy(leafStart_.begin(), leafStart_.end() - 1, fill.begin());
    // Every point of a face lies within its farthest corner of any point, so of a vertex that
    // lists it.
    auto reachOf = [](const CVertex3d& v) {
        float farthest = 0.0f;
        for (const CFace3d* f : v.faces)
            for (const CVertex3d* corner : f->v) {
                const float dx = corner->x - v.x, dy = corner->y - v.y, dz = corner->z - v.z;
                farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
            }
        return std::sqrt(farthest);
    };
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const CVertex3d& v = vertices[i];
        float reach = -1.0f; // worked out at the vertex's first leaf
        forEachLeafHolding(v, [&](std::uint32_t leaf) {
            if (reach < 0.0f) {
                reach = reachOf(v);
                maxReach_ = std::max(maxReach_, reach);
            }
            const std::uint32_t slot = fill[leaf]++;
            reaches_[slot] = reach;
            indices_[slot] = static_cast<std::uint32_t>(i);
            xs_[slot] = v.x;
            ys_[slot] = v.y;
            zs_[slot] = v.z;
        });
    }

    chunkStart_.assign(leafCount + 1, 0);
    for (std::size_t leaf = 0; leaf < leafCount; ++leaf) {
        const std::uint32_t begin = leafStart_[leaf], end = leafStart_[leaf + 1];
        for (std::uint32_t k = begin; k < end; k += kChunk) {
            Chunk chunk { { xs_[k], ys_[k], zs_[k] }, { xs_[k], ys_[k], zs_[k] }, 0.0f };
            for (std::uint32_t m = k; m < end && m < k + kChunk; ++m) {
                chunk.reach = std::max(chunk.reach, reaches_[m]);
                const float p[3] = { xs_[m], ys_[m], zs_[m] };
                for (int a = 0; a < 3; ++a) {
                    chunk.min[a] = std::min(chunk.min[a], p[a]);
                    chunk.max[a] = std::max(chunk.max[a], p[a]);
                }
            }
            chunks_.push_back(chunk);
        }
        chunkStart_[leaf + 1] = static_cast<std::uint32_t>(chunks_.size());
    }

    for (std::size_t leaf = 0; leaf < leafCount; ++leaf)
        cells_[firstLeaf() + leaf].count = leafStart_[leaf + 1] - leafStart_[leaf];
    for (std::size_t cell = firstLeaf(); cell-- > 0;)
        cells_[cell].count = cells_[2 * cell + 1].count + cells_[2 * cell + 2].count;
}

void COctree3d::CollectLeaves(
    const CVector3d& o, const CVector3d& d, std::vector<std::uint32_t>* leaves) const
{
    leaves->clear();
    if (cells_.empty())
        return;
    std::size_t stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = 0;
    const std::size_t first = firstLeaf();
    while (top > 0) {
        const std::size_t cell = stack[--top];
        const Cell& c = cells_[cell];
        if (c.count == 0 || !rayMeetsBox(c.min, c.max, o, d))
            continue;
        if (cell >= first) {
            leaves->push_back(static_cast<std::uint32_t>(cell - first));
            continue;
        }
        stack[top++] = 2 * cell + 1; // child 0, taken after all of child 1
        stack[top++] = 2 * cell + 2;
    }
}

std::span<const std::uint32_t> COctree3d::LeafVertices(std::uint32_t leaf) const
{
    if (leaf + std::size_t(1) >= leafStart_.size())
        return {};
    return { indices_.data() + leafStart_[leaf], indices_.data() + leafStart_[leaf + 1] };
}

COctree3d::Positions COctree3d::LeafPositions(std::uint32_t leaf) const
{
    if (leaf + std::size_t(1) >= leafStart_.size())
        return {};
    const std::uint32_t begin = leafStart_[leaf];
    return { xs_.data() + begin, ys_.data() + begin, zs_.data() + begin, reaches_.data() + begin,
        leafStart_[leaf + 1] - begin };
}

std::span<const COctree3d::Chunk> COctree3d::LeafChunks(std::uint32_t leaf) const
{
    if (leaf + std::size_t(1) >= chunkStart_.size())
        return {};
    return { chunks_.data() + chunkStart_[leaf], chunks_.data() + chunkStart_[leaf + 1] };
}

COctree3d::LineNear::LineNear(const CVector3d& o, const CVector3d& d)
    : origin_ { o.x, o.y, o.z }
    , inverse_ { 1.0f / d.x, 1.0f / d.y, 1.0f / d.z }
    , moving_ { d.x != 0.0f, d.y != 0.0f, d.z != 0.0f }
{
}

std::size_t COctree3d::MemoryBytes() const
{
    return cells_.capacity() * sizeof(Cell) + leafStart_.capacity() * sizeof(std::uint32_t)
        + indices_.capacity() * sizeof(std::uint32_t) + 4 * xs_.capacity() * sizeof(float)
        + chunkStart_.capacity() * sizeof(std::uint32_t) + chunks_.capacity() * sizeof(Chunk);
}
