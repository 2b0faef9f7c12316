/*
 * Tests what MeshBuilder makes of small terrain and polar models: vertex positions, validity, face
 * corner order, texture coordinates and overlay textures. The tests mostly make a model, hand it
 * to Built and read the result through its scene and Mesh(); a model the builder refuses shows up
 * as a null scene. Expected indices rest on one numbering: a terrain vertex is row * width +
 * column, a polar vertex is slice * points + point, and four neighbouring samples give two
 * consecutive faces.
 */
#include "common/MeshSamples.h"
#include "common/SampleData.h"
#include "common/SceneFixtures.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Built = sample::BuiltScene;

// Turns the corner pointers of a face into vertex indices and keeps their order, so comparing the
// result checks the winding as well as the choice of corners.
std::vector<std::size_t> Corners(const CMesh3d& mesh, std::size_t face)
{
    std::vector<std::size_t> corners;
    for (const CVertex3d* v : mesh.Face(face).v)
        corners.push_back(mesh.IndexOf(v));
    return corners;
}

// Adds the overlays to the model's first terrain and hands back the same model, so the call can
// sit inside the Built constructor. The order of the list decides which slot an overlay gets.
kTerrainModel WithOverlays(kTerrainModel model, std::initializer_list<kImage> overlays)
{
    for (kImage overlay : overlays)
        kTerrain_AddOverlay(kTerrainModel_At(model, 0), overlay);
    return model;
}

TEST(MeshBuilder, BuildsTerrainsAndPolarModelsOnlyFromTheirTypes)
{
    MeshBuilder builder;
    EXPECT_EQ(builder.Build(nullptr), nullptr);
    kString text = sample::String("terrain");
    EXPECT_EQ(builder.Build(text), nullptr);
    kData_Dispose(text);

    kTerrainModel derived = kNULL;
    kTerrainModel_ConstructAs(&derived, kTYPE_TERRAIN_MODEL_ALT);
    kTerrainModel_AddRegion(derived,
        sample::Region(
            sample::Profile(2, 2, [](std::size_t, std::size_t) { return k16s(0); }), sample::PlaneXZ(2, 2)));
    // The alternative type must build like the plain one: 2 x 2 samples form a single cell, hence
    // two faces.
    Built alt(derived);
    ASSERT_NE(alt.scene, nullptr);
    EXPECT_EQ(alt.Mesh().FaceCount(), 2u);

    // Heights must be 16-bit signed: a profile changed to 16-bit unsigned in place is refused.
    kTerrainModel model = sample::Terrain(4, 4, [](std::size_t, std::size_t) { return k16s(0); });
    // The image is reinitialised inside the model with its size kept at 4 x 4, so the pixel type
    // is the only thing left to refuse.
    ASSERT_EQ(kImage_Init(kTerrain_GetProfile(kTerrainModel_At(model, 0)), kTYPE_16U, 4, 4, 0), kOK);
    Built refused(model);
    EXPECT_EQ(refused.scene, nullptr);
}

TEST(MeshBuilder, TerrainVerticesLieOverTheWorldPlane)
{
    // Row i, column j at O + (j + 0.5) c + (i + 0.5) r + height u, here (j + 0.5, h, i + 0.5);
    // a padded profile reads the same heights.
    for (std::size_t padding : { 0, 6 }) {
        kTerrainModel model = kNULL;
        kTerrainModel_Construct(&model);
        // The height 10 * i + j differs for each sample, so reading a padded row at the wrong
        // offset would show. Vertex 5 is row 1, column 2: height 12 at x = 2.5, z = 1.5.
        kTerrainModel_AddRegion(model,
            sample::Region(sample::Profile(
                               3, 2, [](std::size_t j, std::size_t i) { return k16s(10 * i + j); }, padding),
                sample::PlaneXZ(3, 2)));
        Built b(model);
        ASSERT_NE(b.scene, nullptr);
        ASSERT_EQ(b.Mesh().VertexCount(), 6u);
        EXPECT_EQ(b.Mesh().Vertex(5).Position(), CVector3d(2.5f, 12, 1.5f)) << padding;
        EXPECT_EQ(b.Mesh().Vertex(1).Position(), CVector3d(1.5f, 1, 0.5f)) << padding;
    }

    // A plane whose origin is not at zero and whose rows are two units apart.
    kTerrainModel model = kNULL;
    kTerrainModel_Construct(&model);
    // The middle point is the origin. Three columns span 6 units and two rows span 4, so both
    // steps are 2 and vertex 0 lies half a step in, at x = 100 + 1 and z = 0 + 1.
    const sample::Plane plane { { 100, 0, 4 }, { 100, 0, 0 }, { 106, 0, 0 } };
    kTerrainModel_AddRegion(model,
        sample::Region(sample::Profile(3, 2, [](std::size_t, std::size_t) { return k16s(-4); }), plane));
    Built b(model);
    EXPECT_EQ(b.Mesh().Vertex(0).Position(), CVector3d(101, -4, 1));
}

TEST(MeshBuilder, SuppressedHeightsInvalidateTheirVerticesAndFaces)
{
    // 3 x 2: the vertex of row 0, column 1 holds the suppressed value (compared sign-extended).
    kTerrainModel model
        = sample::Terrain(3, 2, [](std::size_t j, std::size_t i) { return k16s(i == 0 && j == 1 ? -5 : 3); });
    kTerrainModel_EnableSuppression(model, kTRUE, -5);
    Built b(model);
    const CMesh3d& mesh = b.Mesh();
    ASSERT_EQ(mesh.VertexCount(), 6u);
    ASSERT_EQ(mesh.FaceCount(), 4u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(mesh.Vertex(i).valid, i == 1 ? 0 : 1) << i;
    // Suppressed samples keep their vertices and faces and are only marked. The faces are (1,0,4),
    // (3,4,0), (2,1,5) and (4,5,1); only the second does without vertex 1.
    const bool faceValid[] = { false, true, false, false };
    for (std::size_t f = 0; f < 4; ++f)
        EXPECT_EQ(mesh.Face(f).IsValid(), faceValid[f]) << f;

    // Each height equals the suppression value here, so a builder that ignored the disabled flag
    // would invalidate all the faces.
    kTerrainModel off = sample::Terrain(3, 2, [](std::size_t, std::size_t) { return k16s(-5); });
    kTerrainModel_EnableSuppression(off, kFALSE, -5);
    Built all(off);
    for (std::size_t f = 0; f < 4; ++f)
        EXPECT_TRUE(all.Mesh().Face(f).IsValid());
}

TEST(MeshBuilder, InvertingTheOrientationReversesWindingAndTextureTriples)
{
    // Inverting keeps the first corner and swaps the other two. For (1,0,4) the edges from vertex
    // 1 are (-1,0,0) and (0,0,1), whose cross product points to +y; the swap negates it.
    const struct {
        bool inverted;
        std::vector<std::size_t> first, second;
        float normalY;
    } cases[] = { { false, { 1, 0, 4 }, { 3, 4, 0 }, 1.0f }, { true, { 1, 4, 0 }, { 3, 0, 4 }, -1.0f } };
    for (const auto& c : cases) {
        kTerrainModel model = sample::Terrain(
            3, 2, [](std::size_t, std::size_t) { return k16s(0); }, c.inverted);
        Built b(WithOverlays(model, { sample::GradientOverlay(4, 4, 9) }));
        CMesh3d& mesh = b.Mesh();
        EXPECT_EQ(Corners(mesh, 0), c.first);
        EXPECT_EQ(Corners(mesh, 1), c.second);
        // Three texture indices for each of the 4 faces. They must follow the corners through the
        // swap, or the image would be pinned to the wrong vertices.
        ASSERT_EQ(mesh.TexIndices().size(), 12u);
        for (std::size_t f = 0; f < 4; ++f)
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(mesh.TexIndices()[3 * f + k], Corners(mesh, f)[k]);
        mesh.CalculateNormalPerFace();
        EXPECT_EQ(mesh.Face(0).normal, CVector3d(0, c.normalY, 0));
        // Texture coordinates sit at the sample centres.
        EXPECT_FLOAT_EQ(mesh.TexCoords()[2 * 5], 2.5f / 3);
        EXPECT_FLOAT_EQ(mesh.TexCoords()[2 * 5 + 1], 1.5f / 2);
    }
}

TEST(MeshBuilder, ProfilesNarrowerThanTwoSamplesGiveVerticesWithoutFaces)
{
    // Without two samples in both directions there is no cell to split into triangles. Boxes and
    // vertex normals must still work on a mesh whose vertices have no faces.
    for (auto [w, h] : { std::pair { 1, 5 }, std::pair { 5, 1 }, std::pair { 1, 1 } }) {
        Built b(sample::Terrain(w, h, [](std::size_t, std::size_t) { return k16s(1); }));
        ASSERT_NE(b.scene, nullptr);
        EXPECT_EQ(b.Mesh().VertexCount(), std::size_t(w * h));
        EXPECT_EQ(b.Mesh().FaceCount(), 0u);
        b.scene->BuildBoundingBoxes();
        EXPECT_EQ(b.scene->CalculateNormalPerVertex(), 1);
    }
}

TEST(MeshBuilder, NextPowerOfTwo)
{
    // Zero and negative input comes back unchanged, 1 goes up to 2, and existing powers from 2 on
    // stay. There is no upper limit here: 3000 gives 4096, although an overlay that wide ends up
    // as a 2048 texture.
    const std::pair<k32s, k32s> cases[] = { { -3, -3 }, { 0, 0 }, { 1, 2 }, { 2, 2 }, { 3, 4 }, { 100, 128 },
        { 600, 1024 }, { 2048, 2048 }, { 3000, 4096 } };
    for (auto [n, expected] : cases)
        EXPECT_EQ(MeshBuilder::NextPowerOfTwo(n), expected) << n;
}

// The texel of texture `t` at (x, y) as (red, green, blue).
std::array<int, 3> Texel(const CTexture& t, std::size_t x, std::size_t y)
{
    // Assumes four bytes per texel and rows without padding; the fourth byte is left out.
    const std::uint8_t* p = t.Data() + (y * t.Width() + x) * 4;
    return { p[0], p[1], p[2] };
}

TEST(MeshBuilder, OverlaysBecomePowerOfTwoTexturesOfTheNearestPixels)
{
    const struct {
        std::size_t width, height;
        std::size_t textureWidth, textureHeight;
        std::size_t padding;
    } cases[] = { { 100, 1, 128, 2, 0 }, { 3000, 600, 2048, 1024, 0 }, { 5, 3, 8, 4, 12 } };
    for (const auto& c : cases) {
        kTerrainModel model = sample::Terrain(2, 2, [](std::size_t, std::size_t) { return k16s(0); });
        Built b(WithOverlays(model, { sample::GradientOverlay(c.width, c.height, 33, c.padding) }));
        ASSERT_NE(b.scene, nullptr);
        ASSERT_EQ(b.scene->TextureCount(), 1u);
        const CTexture& t = *b.scene->TextureAt(0);
        ASSERT_EQ(t.Width(), c.textureWidth);
        ASSERT_EQ(t.Height(), c.textureHeight);
        for (std::size_t x :
            { std::size_t(0), std::size_t(1), std::size_t(3), c.textureWidth / 2, c.textureWidth - 1 })
            for (std::size_t y : { std::size_t(0), std::size_t(1), c.textureHeight - 1 }) {
                // Nearest source column: for 5 pixels on 8 texels, x = 7 gives floor(4.375 + 0.5)
                // = 4. The clamp matters for the height of 1 stretched to 2, where y = 1 gives
                // floor(0.5 + 0.5) = 1, one past the only row.
                const std::size_t sx = std::min<std::size_t>(
                    std::floor(double(x) * c.width / c.textureWidth + 0.5), c.width - 1);
                const std::size_t sy = std::min<std::size_t>(
                    std::floor(double(y) * c.height / c.textureHeight + 0.5), c.height - 1);
                // Green and blue carry the low bytes of the source row and column, so column 2999
                // is expected as 183.
                EXPECT_EQ(Texel(t, x, y), (std::array<int, 3> { 33, int(sy & 255), int(sx & 255) }))
                    << c.width << "x" << c.height << " at " << x << "," << y;
            }
        EXPECT_EQ(b.Mesh().overlay[0], 0);
        EXPECT_EQ(b.Mesh().currentTexture, 0);
    }
}

TEST(MeshBuilder, GreyOverlaysAndOnlyTwoOverlaySlots)
{
    kImage grey = kNULL;
    kImage_Construct(&grey, kTYPE_8U, 2, 2);
    *static_cast<k8u*>(kImage_At(grey, 1, 0)) = 200;
    kTerrainModel model = sample::Terrain(2, 2, [](std::size_t, std::size_t) { return k16s(0); });
    Built b(
        WithOverlays(model, { grey, sample::GradientOverlay(4, 4, 1), sample::GradientOverlay(4, 4, 2) }));
    // The third overlay is dropped without failing the build.
    ASSERT_EQ(b.scene->TextureCount(), 2u);
    EXPECT_EQ(Texel(*b.scene->TextureAt(0), 1, 0), (std::array<int, 3> { 200, 200, 200 }));
    EXPECT_EQ(Texel(*b.scene->TextureAt(0), 0, 0), (std::array<int, 3> { 0, 0, 0 }));
    EXPECT_EQ(b.Mesh().overlay[0], 0);
    EXPECT_EQ(b.Mesh().overlay[1], 1);
    // Selecting a set stores that slot's texture index in currentTexture; the red value 1 tells
    // the second overlay from the third.
    b.scene->SelectTexture(1);
    EXPECT_EQ(Texel(*b.scene->TextureAt(b.Mesh().currentTexture), 0, 0)[0], 1);
}

TEST(MeshBuilder, PolarSlicesFormATubeThatClosesOnPointZero)
{
    Built b(sample::Polar(2, 4, 10));
    ASSERT_NE(b.scene, nullptr);
    const CMesh3d& mesh = b.Mesh();
    ASSERT_EQ(mesh.VertexCount(), 8u);
    // One gap between two slices, times 4 points, times two faces. Point i owns faces 2i and 2i +
    // 1.
    ASSERT_EQ(mesh.FaceCount(), 8u);
    // Point i (outer) and slice s (inner): the first face of point 3 joins point 0.
    EXPECT_EQ(Corners(mesh, 6), (std::vector<std::size_t> { 3, 0, 7 }));
    EXPECT_EQ(Corners(mesh, 7), (std::vector<std::size_t> { 0, 4, 7 }));
    EXPECT_EQ(Corners(mesh, 0), (std::vector<std::size_t> { 0, 1, 4 }));
    const CVertex3d& p = mesh.Vertex(4 + 1); // slice 1, point 1 at a quarter turn
    // The cosine of a quarter turn is not exactly zero in floating point, and a relative
    // comparison is too strict near zero, so x gets an absolute tolerance.
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.y, 10.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    // Vertex 0 is a corner of faces 0, 6 and 7; face 1 is (1,5,4) by the pattern of face 7.
    EXPECT_EQ(mesh.Vertex(0).faces.size(), 3u); // its own two and the last point's second

    // A single slice has no neighbour to join, so it yields vertices only, whereas no slices or no
    // points at all yield no scene.
    Built single(sample::Polar(1, 5, 3));
    ASSERT_NE(single.scene, nullptr);
    EXPECT_EQ(single.Mesh().FaceCount(), 0u);
    for (auto [slices, points] : { std::pair { 0, 4 }, std::pair { 3, 0 } }) {
        Built none(sample::Polar(slices, points, 1));
        EXPECT_EQ(none.scene, nullptr) << slices << "x" << points;
    }
}

} // namespace
