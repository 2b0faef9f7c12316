/*
 * The space-partition tree of a mesh's vertices, used to pick with a ray. Every inner cell is
 * split in two at the middle of one axis (x, y, z, x, ...), down to a depth that grows with the
 * logarithm of the vertex count; leaves hold vertex indices.
 *
 * The tree is complete, so it is kept as one array in heap order (the children of cell i are
 * 2i + 1 and 2i + 2) and the leaves' vertex indices as one array of ranges.
 */
#ifndef VEXAL_COCTREE3D_H
#define VEXAL_COCTREE3D_H

#include "Geometry3d.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

class VEXAL_API COctree3d {
public:
    struct Cell {
        float min[3];
        float max[3];
        /** Vertices stored in this cell's subtree (a vertex on a split plane counts twice). */
        std::uint32_t count;
    };

    /** Depth for `vertexCount` vertices: ceil((ln(floor(n / 100)) + 1) / ln 2); 0 below 100. */
    static int DepthFor(std::size_t vertexCount);
    /** Whether the ray (origin o, direction d) meets the box: starts inside it or enters one face. */
    static bool RayMeetsBox(const float min[3], const float max[3], const CVector3d& o, const CVector3d& d);

    /** Empties the tree and rebuilds it over `box`, then inserts every vertex lying in the box. */
    void Build(const CBox3d& box, const CVertex3d* vertices, std::size_t vertexCount);
    void Clear();

    /** Leaves met by the ray that hold vertices, in the order child 1 before child 0. */
    void CollectLeaves(const CVector3d& o, const CVector3d& d, std::vector<std::uint32_t>* leaves) const;
    /** The vertex indices stored in leaf `leaf` (0 .. LeafCount() - 1). */
    std::span<const std::uint32_t> LeafVertices(std::uint32_t leaf) const;
    /** The positions of those vertices, in the same order, one array per axis (kept beside the
     * indices so a pick can sweep them without visiting the vertices). */
    struct Positions {
        const float* x = nullptr;
        const float* y = nullptr;
        const float* z = nullptr;
        /** How far each vertex lies at most from a point of the faces it lists. */
        const float* reach = nullptr;
        std::size_t size = 0;
    };
    Positions LeafPositions(std::uint32_t leaf) const;
    /** A leaf's entries in runs of kChunk, each with the box of its positions, so a pick can
     * pass over runs far from the ray (consecutive indices lie close together in a grid). */
    static constexpr std::size_t kChunk = 32;
    struct Chunk {
        float min[3];
        float max[3];
        float reach; // the largest reach of its vertices
    };
    /** The chunks of leaf `leaf`: chunk c covers its entries c * kChunk up to (c + 1) * kChunk. */
    std::span<const Chunk> LeafChunks(std::uint32_t leaf) const;

    /** The largest reach of any vertex in the tree (0 when empty). */
    float MaxReach() const { return maxReach_; }

    /** Whether the line through o along d passes within some distance of a box; set up once
     * per line. */
    class LineNear {
    public:
        LineNear(const CVector3d& o, const CVector3d& d);
        /** Where the line, as multiples of d from o, enters and leaves the box grown by
         * `reach`; enter > leave when it passes farther. */
        std::pair<float, float> Span(const float min[3], const float max[3], float reach) const
        {
            float enter = -std::numeric_limits<float>::infinity(),
                  leave = std::numeric_limits<float>::infinity();
            for (int a = 0; a < 3; ++a) {
                const float lo = min[a] - reach, hi = max[a] + reach;
                if (!moving_[a]) {
                    if (origin_[a] < lo || origin_[a] > hi)
                        return { 1.0f, 0.0f };
                    continue;
                }
                const float t0 = (lo - origin_[a]) * inverse_[a], t1 = (hi - origin_[a]) * inverse_[a];
                enter = std::max(enter, std::min(t0, t1));
                leave = std::min(leave, std::max(t0, t1));
            }
            return { enter, leave };
        }

    private:
        float origin_[3];
        float inverse_[3];
        bool moving_[3];
    };

    int Depth() const { return depth_; }
    std::size_t CellCount() const { return cells_.size(); }
    std::size_t LeafCount() const { return cells_.empty() ? 0 : (std::size_t(1) << depth_); }
    const Cell& CellAt(std::size_t index) const { return cells_[index]; }
    /** Vertex count of the whole tree (the root's count), 0 when empty. */
    std::uint32_t Count() const { return cells_.empty() ? 0 : cells_[0].count; }
    /** Bytes held by the cells and leaf arrays. */
    std::size_t MemoryBytes() const;

private:
    std::size_t firstLeaf() const { return (std::size_t(1) << depth_) - 1; }
    template <typename Visit> void forEachLeafHolding(const CVertex3d& vertex, Visit&& visit) const;

    int depth_ = 0;
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> leafStart_; // LeafCount() + 1 offsets into indices_
    std::vector<std::uint32_t> indices_;
    std::vector<float> xs_, ys_, zs_; // positions by axis, beside indices_
    std::vector<float> reaches_; // beside indices_
    float maxReach_ = 0.0f;
    std::vector<std::uint32_t> chunkStart_; // LeafCount() + 1 offsets into chunks_
    std::vector<Chunk> chunks_;
};

#endif
