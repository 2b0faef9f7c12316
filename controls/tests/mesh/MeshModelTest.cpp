#include "common/MeshSamples.h"
#include "common/SceneFixtures.h"
#include "mesh/CColorRamp.h"
#include "mesh/COctree3d.h"
#include "mesh/CSceneGraph3d.h"
#include "mesh/MeshBuilder.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>

namespace {

// A scene as the view's loading thread leaves it.
struct Scene : sample::BuiltScene {
    explicit Scene(kObject model)
        : BuiltScene(model, true)
    {
    }
};

// A mesh of the given points and triangles (corner indices), normals computed, box and tree built.
std::unique_ptr<CMesh3d> MakeMesh(
    const std::vector<CVector3d>& points, const std::vector<std::array<int, 3>>& triangles)
{
    auto mesh = std::make_unique<CMesh3d>();
    mesh->SetSize(points.size(), triangles.size());
    std::size_t i = 0;
    for (const CVector3d& p : points)
        mesh->Vertex(i++).Set(p.x, p.y, p.z);
    i = 0;
    for (const auto& t : triangles) {
        CFace3d& f = mesh->Face(i++);
        f.SetVertices(&mesh->Vertex(t[0]), &mesh->Vertex(t[1]), &mesh->Vertex(t[2]));
        for (int k : t)
            mesh->Vertex(k).AddFace(&f);
    }
    mesh->CalculateNormalPerFace();
    mesh->BuildBoundingBox();
    return mesh;
}

std::vector<CVector3d> CubePoints(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.01f, 0.24f);
    std::vector<CVector3d> points;
    for (std::size_t i = 0; i < count; ++i) // away from every split plane of a depth-2 tree
        points.emplace_back(
            unit(random) + (i % 2 ? 0.5f : 0.0f), unit(random) + (i % 4 < 2 ? 0.0f : 0.5f), unit(random));
    return points;
}

std::unique_ptr<CMesh3d> PointMesh(const std::vector<CVector3d>& points)
{
    auto mesh = std::make_unique<CMesh3d>();
    mesh->SetSize(points.size(), 0);
    for (std::size_t i = 0; i < points.size(); ++i)
        mesh->Vertex(i).Set(points[i].x, points[i].y, points[i].z);
    mesh->BuildBoundingBox();
    return mesh;
}

TEST(Octree, DepthGrowsOneLevelPerDoublingAbove100Vertices)
{
    const struct {
        std::size_t vertices;
        int depth;
    } cases[] = { { 0, 0 }, { 99, 0 }, { 100, 2 }, { 199, 2 }, { 10000, 9 }, { 1000000, 15 } };
    for (const auto& c : cases)
        EXPECT_EQ(COctree3d::DepthFor(c.vertices), c.depth) << c.vertices;

    auto small = PointMesh(CubePoints(99, 1));
    EXPECT_EQ(small->Octree().CellCount(), 1u);
    EXPECT_EQ(small->Octree().Count(), 99u);
    auto four = PointMesh(CubePoints(100, 1));
    EXPECT_EQ(four->Octree().LeafCount(), 4u);
    EXPECT_EQ(four->Octree().CellCount(), 7u);
}

TEST(Octree, RayMeetsACellWhenItStartsInsideOrEntersAFace)
{
    const float lo[3] = { 0, 0, 0 }, hi[3] = { 1, 1, 1 };
    const struct {
        const char* name;
        CVector3d origin, direction;
        bool meets;
    } cases[] = {
        { "origin inside, no direction", { 0.5f, 0.5f, 0.5f }, { 0, 0, 0 }, true },
        { "origin on a face", { 1, 0.5f, 0.5f }, { 1, 0, 0 }, true },
        { "towards the box", { -1, 0.5f, 0.5f }, { 1, 0, 0 }, true },
        { "away from the box", { -1, 0.5f, 0.5f }, { -1, 0, 0 }, false },
        { "parallel to x outside the y slab", { -1, 2, 0.5f }, { 1, 0, 0 }, false },
        { "diagonal passing beside", { -1, -1, 0.5f }, { 1, 0.4f, 0 }, false },
        { "diagonal through an edge", { -1, -1, 0.5f }, { 1, 0.5f, 0 }, true },
        { "down from above", { 0.3f, 5, 0.7f }, { 0, -1, 0 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(COctree3d::RayMeetsBox(lo, hi, c.origin, c.direction), c.meets) << c.name;
}

TEST(Octree, VertexOnASplitPlaneIsStoredOnBothSidesUnlessTheCellIsFlat)
{
    std::vector<CVector3d> points = CubePoints(98, 2);
    points.emplace_back(0, 0, 0);
    points.emplace_back(1, 1, 1);
    points.emplace_back(0.5f, 0.25f, 0.25f); // on the root's x split
    auto mesh = PointMesh(points);
    const COctree3d& tree = mesh->Octree();
    ASSERT_EQ(tree.Depth(), 2);
    EXPECT_EQ(tree.Count(), 102u);
    int holding = 0;
    for (std::uint32_t leaf = 0; leaf < tree.LeafCount(); ++leaf)
        for (std::uint32_t index : tree.LeafVertices(leaf))
            holding += index == 100;
    EXPECT_EQ(holding, 2);

    // All heights equal: the y splits have no extent, so they store nothing twice.
    for (CVector3d& p : points)
        p.y = 0;
    auto flat = PointMesh(points);
    EXPECT_EQ(flat->Octree().Count(), 102u);
}

TEST(Octree, TerrainsFarFromTheOriginStoreEachVertexAFewTimesAtMost)
{
    // Far from the origin the floats are coarse: at 2^30 one step is 128, so a terrain 200 units
    // wide has a few distinct positions per axis and its cells soon are one or two floats wide.
    // A middle rounded onto a bound used to make a child equal to its parent and store the
    // vertices on that bound again at every later split: 41 entries per vertex at 2^30.
    const struct {
        double origin, extent;
    } cases[] = { { 1000, 200 }, { 16777216, 200 }, { 16777216, 40 }, { 1073741824, 200 } };
    constexpr std::size_t kSide = 300;
    for (const auto& c : cases) {
        // Heights a slope of half a unit per column with noise, as a scanned surface.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-2, 2);
        std::vector<CVector3d> points;
        for (std::size_t i = 0; i < kSide; ++i)
            for (std::size_t j = 0; j < kSide; ++j)
                points.emplace_back(float(c.origin + c.extent * j / kSide),
                    float(c.origin + j / 2.0 + noise(random)), float(c.origin + c.extent * i / kSide));
        auto mesh = PointMesh(points);
        const COctree3d& tree = mesh->Octree();
        ASSERT_EQ(tree.Depth(), 12);
        // A vertex on a real split plane goes to both sides, at most once per axis on its way
        // down: at most 8 copies of any vertex.
        std::vector<int> copies(points.size(), 0);
        for (std::uint32_t leaf = 0; leaf < tree.LeafCount(); ++leaf)
            for (std::uint32_t index : tree.LeafVertices(leaf))
                ++copies[index];
        EXPECT_LE(*std::max_element(copies.begin(), copies.end()), 8) << c.origin << " extent " << c.extent;
        EXPECT_EQ(std::count(copies.begin(), copies.end(), 0), 0) << c.origin << " every vertex kept";
        EXPECT_LE(tree.Count(), 4 * points.size()) << c.origin << " extent " << c.extent;
    }
}

TEST(Octree, LeavesComeChildOneFirst)
{
    std::vector<CVector3d> points = CubePoints(100, 3);
    points.emplace_back(1, 1, 1);
    points.emplace_back(0, 0, 0);
    auto mesh = PointMesh(points);
    std::vector<std::uint32_t> leaves;
    // Along x at low y: crosses the low-y leaf of the high-x half, then of the low-x half.
    mesh->Octree().CollectLeaves({ -1, 0.1f, 0.1f }, { 1, 0, 0 }, &leaves);
    EXPECT_EQ(leaves, (std::vector<std::uint32_t> { 2, 0 }));
    mesh->Octree().CollectLeaves({ 2, 0.1f, 0.1f }, { 1, 0, 0 }, &leaves);
    EXPECT_TRUE(leaves.empty());
}

TEST(RayTriangle, HitsInsideInFrontOnlyAndNeverAZeroNormal)
{
    auto mesh = MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 2 } });
    CFace3d& face = mesh->Face(0);
    EXPECT_EQ(face.normal, CVector3d(0, 0, 1));
    const struct {
        const char* name;
        CVector3d origin, direction;
        bool hit;
    } cases[] = {
        { "from above", { 0.2f, 0.2f, 1 }, { 0, 0, -1 }, true },
        { "from below", { 0.2f, 0.2f, -1 }, { 0, 0, 1 }, true },
        { "beside", { 0.8f, 0.8f, 1 }, { 0, 0, -1 }, false },
        { "behind the origin", { 0.2f, 0.2f, -1 }, { 0, 0, -1 }, false },
        { "in the plane", { -1, 0.2f, 0 }, { 1, 0, 0 }, false },
        { "through a corner", { 1, 0, 3 }, { 0, 0, -1 }, true },
    };
    for (const auto& c : cases) {
        CVector3d hit;
        EXPECT_EQ(face.IntersectRay(c.origin, c.direction, &hit), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(hit.z, 0.0f) << c.name;
        }
    }
    face.normal = CVector3d();
    EXPECT_FALSE(face.IntersectRay({ 0.2f, 0.2f, 1 }, { 0, 0, -1 }, nullptr));
}

// Faces 0 and 1 both hit at `point`: the pick keeps face `winner`, and again on a second pick
// (marks belong to one pick).
void ExpectTieWonBy(
    CMesh3d& mesh, const CVector3d& o, const CVector3d& d, std::size_t winner, const CVector3d& point)
{
    CVector3d first, second;
    ASSERT_TRUE(mesh.Face(0).IntersectRay(o, d, &first));
    ASSERT_TRUE(mesh.Face(1).IntersectRay(o, d, &second));
    ASSERT_EQ(first, second);
    for (int pick = 0; pick < 2; ++pick) {
        CVector3d hit;
        CFace3d* face = nullptr;
        ASSERT_TRUE(mesh.Pick(o, d, false, &hit, &face));
        EXPECT_EQ(face, &mesh.Face(winner));
        EXPECT_EQ(hit, point);
    }
}

TEST(MeshPick, RayThroughASharedEdgeHitsBothFacesAndKeepsTheFirstTested)
{
    // Two triangles of the unit square sharing the diagonal (0,0)-(1,1); vertex 0 lists face 1 first.
    auto mesh
        = MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } }, { { 0, 2, 3 }, { 0, 1, 2 } });
    ExpectTieWonBy(*mesh, { 0.5f, 0.5f, 2 }, { 0, 0, -1 }, 0, { 0.5f, 0.5f, 0 });
}

TEST(MeshPick, ATieIsWonByTheFaceFirstInTheLeavesOrderWhicheverLeafIsNearer)
{
    // Two faces in the plane z = 0.5 share the edge x = 7/16; the ray comes from low x and runs
    // through that edge. Face 0 lies in the low-x leaf, which the ray reaches first; face 1 has
    // a corner in the high-x leaf, which the leaves' order (child 1 first) puts before it.
    std::vector<CVector3d> points = { { 0.3125f, 0.25f, 0.5f }, { 0.4375f, 0.1875f, 0.5f },
        { 0.4375f, 0.3125f, 0.5f }, { 0.5625f, 0.25f, 0.5f }, { 0, 0, 0 }, { 1, 1, 1 } };
    for (const CVector3d& p : CubePoints(96, 4))
        points.emplace_back(p.x, p.y, p.z + 0.75f * (p.z > 0.1f)); // none near the faces
    auto mesh = MakeMesh(points, { { 0, 1, 2 }, { 3, 2, 1 } });
    ASSERT_EQ(mesh->Octree().Depth(), 2);
    ExpectTieWonBy(*mesh, { -1, 0.25f, 1.9375f }, { 1, 0, -1 }, 1, { 0.4375f, 0.25f, 0.5f });
}

TEST(MeshPick, CullingAndSuppressedFacesDecideWhichFacesTakePart)
{
    auto mesh = MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 2 } });
    const CVector3d down { 0, 0, -1 }, up { 0, 0, 1 };
    CVector3d hit;
    CFace3d* face = nullptr;
    EXPECT_TRUE(mesh->Pick({ 0.2f, 0.2f, 1 }, down, false, &hit, &face));
    EXPECT_FALSE(mesh->Pick({ 0.2f, 0.2f, 1 }, down, true, &hit, &face)); // n . v < 0 is culled
    EXPECT_TRUE(mesh->Pick({ 0.2f, 0.2f, -1 }, up, true, &hit, &face));

    mesh->Face(0).SetValid(false);
    mesh->SetShowSuppressed(false);
    EXPECT_FALSE(mesh->Pick({ 0.2f, 0.2f, 1 }, down, false, &hit, &face));
    mesh->SetShowSuppressed(true);
    EXPECT_TRUE(mesh->Pick({ 0.2f, 0.2f, 1 }, down, false, &hit, &face));
}

TEST(ScenePick, NearestMeshWinsAndTheFirstMeshWinsATie)
{
    CSceneGraph3d scene;
    auto low = MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 2 } });
    auto high = MakeMesh({ { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } }, { { 0, 1, 2 } });
    auto twin = MakeMesh({ { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } }, { { 0, 1, 2 } });
    CMesh3d* lowMesh = low.release();
    CMesh3d* highMesh = high.release();
    CMesh3d* twinMesh = twin.release();
    scene.Add(lowMesh);
    scene.Add(highMesh);
    scene.Add(twinMesh);
    scene.BuildBoundingBoxes();
    EXPECT_EQ(scene.GetBoundingBox().min, CVector3d(0, 0, 0));
    EXPECT_EQ(scene.GetBoundingBox().max, CVector3d(1, 1, 1));

    CVector3d hit;
    CMesh3d* mesh = nullptr;
    CFace3d* face = nullptr;
    ASSERT_TRUE(scene.PickVertex({ 0.2f, 0.2f, 5 }, { 0, 0, -1 }, &hit, false, &mesh, &face));
    EXPECT_EQ(mesh, highMesh);
    EXPECT_EQ(face, &highMesh->Face(0));
    ASSERT_TRUE(scene.PickVertex({ 0.2f, 0.2f, -5 }, { 0, 0, 1 }, &hit, false, &mesh, &face));
    EXPECT_EQ(mesh, lowMesh);
    EXPECT_FALSE(scene.PickVertex({ 3, 3, 5 }, { 0, 0, -1 }, &hit, false, &mesh, &face));
}

// The pick as the tree lays it out, nothing passed over: every face of every vertex in the
// leaves the ray meets, in the leaves' order, each tested once; the first of the nearest wins.
bool LeafOrderPick(
    const CMesh3d& mesh, const CVector3d& o, const CVector3d& d, CVector3d* hit, CFace3d** face)
{
    std::vector<std::uint32_t> leaves;
    mesh.Octree().CollectLeaves(o, d, &leaves);
    std::set<const CFace3d*> tested;
    double best = 3.4e38;
    bool found = false;
    for (std::uint32_t leaf : leaves)
        for (std::uint32_t index : mesh.Octree().LeafVertices(leaf))
            for (CFace3d* f : mesh.Vertex(index).faces) {
                CVector3d point;
                if (!tested.insert(f).second || (!f->valid && !mesh.IsShowingSuppressed())
                    || !f->IntersectRay(o, d, &point))
                    continue;
                const double dx = double(point.x) - o.x, dy = double(point.y) - o.y,
                             dz = double(point.z) - o.z;
                if (dx * dx + dy * dy + dz * dz < best) {
                    best = dx * dx + dy * dy + dz * dz;
                    found = true;
                    *hit = point;
                    *face = f;
                }
            }
    return found;
}

// Seeded random rays aimed at points inside the model's box from above and beside it (`away`
// times its diagonal from their aim), against the pick laid out above (same face) and, unless
// the normals were tampered with, brute force (same point).
void ExpectPicksMatchBruteForce(
    CSceneGraph3d& scene, unsigned seed, int rays, bool bruteForce = true, float away = 3.0f)
{
    ASSERT_EQ(scene.Count(), 1u);
    const CBox3d& box = scene.GetBoundingBox();
    const CVector3d size = box.Size();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int hits = 0;
    for (int r = 0; r < rays; ++r) {
        const CVector3d target { box.min.x + unit(random) * size.x, box.min.y + unit(random) * size.y,
            box.min.z + unit(random) * size.z };
        const CVector3d origin = target
            + CVector3d(unit(random) - 0.5f, unit(random) * 0.8f + 0.2f, unit(random) - 0.5f)
                * (away * size.Length());
        const CVector3d direction = target - origin;
        CVector3d expected, got, laidOut;
        CFace3d *face = nullptr, *laidOutFace = nullptr;
        const bool picked = scene.PickVertex(origin, direction, &got, false, nullptr, &face);
        const bool reference = LeafOrderPick(*scene.MeshAt(0), origin, direction, &laidOut, &laidOutFace);
        ASSERT_EQ(picked, reference) << "ray " << r;
        if (bruteForce) {
            ASSERT_EQ(sample::BruteForcePick(scene, origin, direction, &expected), reference) << "ray " << r;
        }
        if (reference) {
            ++hits;
            EXPECT_EQ(face, laidOutFace) << "ray " << r;
            EXPECT_EQ(got, laidOut) << "ray " << r;
            if (bruteForce) {
                EXPECT_EQ(got, expected) << "ray " << r;
            }
        }
    }
    EXPECT_GT(hits, rays / 4);
}

TEST(ScenePick, FindsTheBruteForceHitOnTerrainsAndPolarTubes)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    std::vector<k16s> heights(80 * 60);
    for (std::size_t i = 0; i < 60; ++i)
        for (std::size_t j = 0; j < 80; ++j)
            heights[i * 80 + j] = static_cast<k16s>(j / 2 + noise(random));
    Scene terrain(sample::Terrain(80, 60, [&](std::size_t j, std::size_t i) { return heights[i * 80 + j]; }));
    ASSERT_TRUE(terrain.scene);
    ExpectPicksMatchBruteForce(*terrain.scene, 11, 300);
    // From inside the box, close to the surface: runs behind the origin are passed over.
    ExpectPicksMatchBruteForce(*terrain.scene, 14, 300, true, 0.05f);

    Scene tube(sample::Polar(12, 36, 25));
    ASSERT_TRUE(tube.scene);
    ExpectPicksMatchBruteForce(*tube.scene, 12, 300);
}

TEST(MeshPick, AFaceWhoseNormalDoesNotFollowItsCornersIsPickedAsTheRayTestDecides)
{
    // The ray test takes the plane from the stored normal; tilted, it moves the hit off the
    // triangle, so passing over faces by their corners' place no longer holds.
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-2, 2);
    std::vector<k16s> heights(30 * 20);
    for (k16s& h : heights)
        h = static_cast<k16s>(noise(random));
    Scene terrain(sample::Terrain(30, 20, [&](std::size_t j, std::size_t i) { return heights[i * 30 + j]; }));
    ASSERT_TRUE(terrain.scene);
    CMesh3d& mesh = terrain.Mesh();
    for (std::size_t f = 0; f < mesh.FaceCount(); f += 7) {
        CVector3d& n = mesh.Face(f).normal;
        n = CVector3d(n.x + 0.6f, n.y, n.z - 0.5f);
        n.Normalize();
    }
    ExpectPicksMatchBruteForce(*terrain.scene, 13, 300, false);
}

TEST(Normals, FacesNeedDistinctCornersAndMutualNeighbours)
{
    auto mesh
        = MakeMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } }, { { 0, 1, 2 }, { 1, 3, 2 } });
    CFace3d& a = mesh->Face(0);
    CFace3d& b = mesh->Face(1);
    EXPECT_TRUE(a.IsConsistent());
    a.neighbour[0] = &b;
    EXPECT_FALSE(a.IsConsistent()); // b does not list a
    b.neighbour[2] = &a;
    EXPECT_TRUE(a.IsConsistent());
    a.neighbour[1] = &b;
    EXPECT_FALSE(a.IsConsistent()); // the same neighbour twice
    a.neighbour[1] = &a;
    EXPECT_FALSE(a.IsConsistent()); // itself
    a.neighbour[1] = nullptr;

    b.SetVertices(&mesh->Vertex(1), &mesh->Vertex(1), &mesh->Vertex(2));
    b.normal = CVector3d(7, 7, 7);
    mesh->CalculateNormalPerFace();
    EXPECT_EQ(b.normal, CVector3d(7, 7, 7)); // kept: corners not distinct
    EXPECT_EQ(a.normal, CVector3d(0, 0, 1));
    mesh->CalculateNormalPerVertex();
    EXPECT_EQ(mesh->Vertex(0).normal, CVector3d(0, 0, 1));
}

TEST(ColorRamp, StartsGreyAndTheRainbowTruncatesItsSlopes)
{
    CColorRamp ramp;
    for (int i : { 0, 1, 127, 254, 255 }) {
        EXPECT_EQ(ramp.Red(i), i);
        EXPECT_EQ(ramp.Green(i), i);
        EXPECT_EQ(ramp.Blue(i), i);
    }
    ramp.BuildRainbow();
    EXPECT_EQ(ramp.Nodes(), (std::vector<int> { 0, 48, 96, 144, 192, 240, 255 }));
    const struct {
        int index;
        int r, g, b;
    } entries[] = { { 0, 0, 0, 255 }, { 24, 0, 126, 255 }, { 48, 0, 254, 255 }, { 120, 127, 254, 0 },
        { 192, 255, 126, 0 }, { 240, 255, 0, 0 }, { 255, 255, 255, 255 } };
    for (const auto& e : entries) {
        EXPECT_EQ(ramp.Red(e.index), e.r) << e.index;
        EXPECT_EQ(ramp.Green(e.index), e.g) << e.index;
        EXPECT_EQ(ramp.Blue(e.index), e.b) << e.index;
    }
}

TEST(ColorByHeight, MapsTheRangeOntoTheRampAndAFlatTerrainOntoEntryZero)
{
    CColorRamp ramp;
    ramp.BuildRainbow();
    Scene flat(sample::Terrain(4, 3, [](std::size_t, std::size_t) { return k16s(12); }));
    CMesh3d* mesh = flat.scene->MeshAt(0);
    mesh->ColorByHeight(ramp, 12.0f, 12.0f);
    for (std::size_t i = 0; i < mesh->VertexCount(); ++i)
        EXPECT_EQ(mesh->Vertex(i).color[2], 255); // entry 0 is blue
    EXPECT_EQ(mesh->Face(0).color[0], 0);
    EXPECT_EQ(mesh->Face(0).color[3], 255);

    Scene slope(sample::Terrain(3, 2, [](std::size_t j, std::size_t) { return k16s(10 * j); }));
    mesh = slope.scene->MeshAt(0);
    mesh->ColorByHeight(ramp, 0.0f, 10.0f); // heights 0, 10, 20: entries 0, 255, clamped 255
    EXPECT_EQ(mesh->Vertex(0).color[2], 255);
    EXPECT_EQ(mesh->Vertex(1).color[1], 255);
    EXPECT_EQ(mesh->Vertex(2).color[0], 255);

    mesh->SetColor(1, 2, 3);
    EXPECT_EQ(mesh->Vertex(2).color[0], 1);
    EXPECT_EQ(mesh->Face(1).color[2], 3);
    EXPECT_TRUE(mesh->IsDirty());
}

TEST(Texture, ConvertsRowsAStepOfBytesApartIntoPackedRgb)
{
    // 3 x 2 pixels, each row padded to 16 bytes.
    std::uint8_t source[32] = {};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = source + y * 16 + x * 4;
            p[0] = std::uint8_t(10 * x + y); // blue
            p[1] = 100;
            p[2] = 200;
            p[3] = 77;
        }
    CTexture texture;
    ASSERT_EQ(texture.SetPixels(source, 3, 2, 16), 1);
    EXPECT_EQ(texture.RowSize(), 12u);
    EXPECT_EQ(texture.Name(), "memory");
    EXPECT_EQ(texture.Info().size, 40u);
    EXPECT_EQ(texture.Info().bitCount, 32);
    EXPECT_EQ(texture.Info().imageSize, 24u);
    const std::uint8_t* px = texture.Data() + 12 + 2 * 4; // (2, 1)
    EXPECT_EQ(px[0], 200);
    EXPECT_EQ(px[1], 100);
    EXPECT_EQ(px[2], 21);
    EXPECT_EQ(px[3], 0);

    EXPECT_EQ(texture.SetPixels(source, 3, 2, 8), 0); // a step shorter than a row
    ASSERT_EQ(texture.Alloc(3, 2, 24), 1);
    EXPECT_EQ(texture.RowSize(), 12u); // 9 bytes rounded up to 4
}

TEST(Scene, SelectsOnlyTextureSetsZeroAndOne)
{
    CSceneGraph3d scene;
    EXPECT_EQ(scene.CalculateNormalPerFace(), 0);
    EXPECT_EQ(scene.CalculateNormalPerVertex(), 0);
    auto* mesh = new CMesh3d;
    mesh->overlay[0] = 0;
    mesh->overlay[1] = 1;
    scene.Add(mesh);
    scene.SelectTexture(1);
    EXPECT_EQ(mesh->currentTexture, 1);
    scene.SelectTexture(2);
    EXPECT_EQ(mesh->currentTexture, 1);
    scene.SelectTexture(0);
    EXPECT_EQ(mesh->currentTexture, 0);
    EXPECT_EQ(scene.CalculateNormalPerFace(), 1);
}

} // namespace
