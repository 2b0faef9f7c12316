// A 1000 x 1000 terrain (one million vertices one unit apart; heights a slope of half a unit per
// column with noise of +-2 units): the octree build, then a
// table of rays picked with the octree and with a brute-force loop over every face. Both must
// find the same hit point. Goals: build at most 0.25 s per million vertices, median pick under
// 5 us. Counters: the tree's memory, the leaves each pick visits, the faces it tests.
// Then the same build for 1000 x 1000 terrains far from the origin (at 1000, 2^24 and 2^30 on
// every axis, 200 or 40 units wide), where the floats are coarse: the entries must stay within a
// few times the vertex count and the build near the one above.
#include "common/MeshSamples.h"
#include "common/SceneFixtures.h"
#include "mesh/CSceneGraph3d.h"
#include "mesh/MeshBuilder.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr std::size_t kSide = 1000;

kTerrainModel slopeWithNoise()
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-2, 2);
    std::vector<k16s> heights(kSide * kSide);
    for (std::size_t i = 0; i < kSide; ++i)
        for (std::size_t j = 0; j < kSide; ++j)
            heights[i * kSide + j] = static_cast<k16s>(j / 2 + noise(random));
    return sample::Terrain(
        kSide, kSide, [&](std::size_t j, std::size_t i) { return heights[i * kSide + j]; });
}

struct Terrain : sample::BuiltScene {
    Terrain()
        : BuiltScene(slopeWithNoise(), true)
    {
    }
};

Terrain& terrain()
{
    static Terrain instance;
    return instance;
}

// Rotation about an axis (x = 0, y = 1) by `deg` degrees.
CVector3d rotate(const CVector3d& v, int axis, double deg)
{
    const double a = deg * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
    if (axis == 0)
        return { v.x, float(c * v.y - s * v.z), float(s * v.y + c * v.z) };
    return { float(c * v.x + s * v.z), v.y, float(-s * v.x + c * v.z) };
}

struct Ray {
    CVector3d origin, direction;
};

// The mesh view's default camera (rotation 30 about x and 135 about y, 10 units back) looking
// at the model centred on the origin and scaled to a diagonal of 5: its ray through the centre
// of the window, in model coordinates.
Ray cameraRay(const CBox3d& box)
{
    const CVector3d size = box.Size();
    const float scale = 5.0f / size.Length();
    const CVector3d centre = (box.min + box.max) * 0.5f;
    auto toModel = [&](CVector3d v, bool point) {
        if (point)
            v = v - CVector3d(0, 0, -10);
        v = rotate(rotate(v, 0, -30), 1, -135);
        return point ? v * (1.0f / scale) + centre : v;
    };
    return { toModel({ 0, 0, 0 }, true), toModel({ 0, 0, -1 }, false) };
}

Ray rayNamed(int which)
{
    const CBox3d& box = terrain().scene->GetBoundingBox();
    const CVector3d centre = (box.min + box.max) * 0.5f;
    switch (which) {
    case 0:
        return cameraRay(box);
    case 1: // nearly straight down
        return { { centre.x + 1.3f, box.max.y + 100, centre.z + 0.7f }, { 0.01f, -1, 0.02f } };
    case 2: // low over the surface, up the slope
        return { { box.min.x - 10, centre.y, centre.z }, { 1, -0.05f, 0.1f } };
    default: // beside the model
        return { { centre.x, box.max.y + 100, centre.z }, { 1, 0.5f, 0 } };
    }
}

const char* kRayNames[] = { "camera", "vertical", "grazing", "miss" };

void BM_BuildBoundingBox(benchmark::State& state)
{
    CMesh3d& mesh = terrain().Mesh();
    for (auto _ : state)
        mesh.BuildBoundingBox();
    state.counters["vertices"] = double(mesh.VertexCount());
    state.counters["tree_MiB"] = double(mesh.Octree().MemoryBytes()) / (1 << 20);
    state.counters["depth"] = mesh.Octree().Depth();
}

// range(0): the origin's power of two (0 for 1000); range(1): the terrain's extent.
void BM_BuildFarFromOrigin(benchmark::State& state)
{
    const k32s origin = state.range(0) == 0 ? 1000 : k32s(1) << state.range(0);
    const k32s extent = static_cast<k32s>(state.range(1));
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-2, 2);
    sample::Plane plane { { origin, origin, origin + extent }, { origin, origin, origin },
        { origin + extent, origin, origin } };
    kTerrainModel model = kNULL;
    kTerrainModel_Construct(&model);
    kTerrainModel_AddRegion(model,
        sample::Region(
            sample::Profile(kSide, kSide,
                [&](std::size_t j, std::size_t) { return static_cast<k16s>(j / 2 + noise(random)); }),
            plane));
    sample::BuiltScene built(model, false);
    CMesh3d& mesh = built.Mesh();
    for (auto _ : state)
        mesh.BuildBoundingBox();
    state.counters["vertices"] = double(mesh.VertexCount());
    state.counters["entries"] = double(mesh.Octree().Count());
    state.counters["tree_MiB"] = double(mesh.Octree().MemoryBytes()) / (1 << 20);
}

void BM_OctreePick(benchmark::State& state)
{
    const Ray ray = rayNamed(int(state.range(0)));
    CSceneGraph3d& scene = *terrain().scene;
    CVector3d reference, hit;
    const bool expected = sample::BruteForcePick(scene, ray.origin, ray.direction, &reference);
    bool found = false;
    for (auto _ : state) {
        found = scene.PickVertex(ray.origin, ray.direction, &hit, false, nullptr, nullptr);
        benchmark::DoNotOptimize(hit);
    }
    if (found != expected || (found && !(hit == reference)))
        state.SkipWithError("the octree pick and brute force disagree");
    std::vector<std::uint32_t> leaves;
    terrain().Mesh().Octree().CollectLeaves(ray.origin, ray.direction, &leaves);
    std::size_t vertices = 0;
    for (std::uint32_t leaf : leaves)
        vertices += terrain().Mesh().Octree().LeafVertices(leaf).size();
    state.counters["hit"] = found;
    state.counters["leaves"] = double(leaves.size());
    state.counters["leaf_vertices"] = double(vertices);
    state.SetLabel(kRayNames[state.range(0)]);
}

void BM_BruteForcePick(benchmark::State& state)
{
    const Ray ray = rayNamed(int(state.range(0)));
    CVector3d hit;
    for (auto _ : state) {
        const bool found = sample::BruteForcePick(*terrain().scene, ray.origin, ray.direction, &hit);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(hit);
    }
    state.SetLabel(kRayNames[state.range(0)]);
}

} // namespace

BENCHMARK(BM_BuildBoundingBox)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_BuildFarFromOrigin)
    ->Args({ 0, 200 })
    ->Args({ 24, 200 })
    ->Args({ 24, 40 })
    ->Args({ 30, 200 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_OctreePick)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_BruteForcePick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
