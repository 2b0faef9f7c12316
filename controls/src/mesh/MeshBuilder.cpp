/*
 * Turns a terrain or polar model into a scene of triangle meshes. Build picks the route by object
 * type. The terrain route checks all regions first, then makes one mesh per region with vertices,
 * faces and, if there are overlays, texture corners and up to two resampled textures; the polar
 * route joins rings of points into one untextured mesh. Vertices and faces point at each other, so
 * each mesh gets its final size before any address is taken. A scene that cannot be finished is
 * freed and null is returned.
 */
#include "MeshBuilder.h"

#include "CSceneGraph3d.h"

#include <corra/ObjectHolder.h>
#include <QtGlobal>
#include <cmath>
#include <corra/image.h>
#include <corra/models.h>
#include <corra/object.h>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>

namespace {

// One terrain region after its checks in buildTerrain: the profile holds 16-bit values and its
// stride covers width of them. heightAt relies on both.
struct Region {
    kTerrain terrain;
    kImage profile;
    std::size_t width;
    std::size_t height;
};

CVector3d toVector(const kPoint3d32s& p)
{
    return { static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z) };
}

// (to - from) / divisor, the difference taken in 64 bits.
CVector3d step(const kPoint3d32s& to, const kPoint3d32s& from, std::size_t divisor)
{
    // Two 32-bit coordinates can lie up to 2^32 - 1 apart, which a 32-bit subtraction would
    // overflow. The divisor must not be 0.
    const double d = static_cast<double>(divisor);
    return { static_cast<float>((std::int64_t(to.x) - from.x) / d),
        static_cast<float>((std::int64_t(to.y) - from.y) / d),
        static_cast<float>((std::int64_t(to.z) - from.z) / d) };
}

k16s heightAt(kImage profile, std::size_t column, std::size_t row)
{
    k16s value = 0;
    // Copying the bytes reads the value without relying on the alignment of the row.
    std::memcpy(&value, static_cast<const std::uint8_t*>(kImage_RowAt(profile, row)) + column * sizeof(k16s),
        sizeof(value));
    return value;
}

// Corners of the cell at row i, column j, as vertex indices.
struct Cell {
    // a and b are the right and left corners in row i, d and e the right and left ones in row i +
    // 1. With width 4, cell (1, 2) has a = 7, b = 6, d = 11, e = 10.
    std::size_t a, b, d, e;
};

Cell cellAt(std::size_t i, std::size_t j, std::size_t width)
{
    return { i * width + j + 1, i * width + j, (i + 1) * width + j + 1, (i + 1) * width + j };
}

// False when the region's plane cannot be read.
bool buildTerrainGeometry(CMesh3d* mesh, const Region& region, bool suppress, k32s suppressedValue)
{
    const std::size_t W = region.width, H = region.height;
    kBool inverted = kFALSE;
    // Without an answer the geometry is built inverted (and the texture corners not).
    const bool invertGeometry = !kSUCCESS(kTerrain_IsProfileInverted(region.terrain, &inverted)) || inverted;

    const bool hasCells = W >= 2 && H >= 2;
    // Two triangles per cell: 4 x 3 vertices make 3 x 2 cells and 12 faces. Without the hasCells
    // test a zero width or height would wrap around in the unsigned subtraction.
    const std::size_t faceCount = hasCells ? 2 * (W - 1) * (H - 1) : 0;
    mesh->SetSize(W * H, faceCount);
    if (W == 0 || H == 0)
        return true;

    kPoint3d32s R {}, O {}, C {};
    if (!kSUCCESS(kTerrain_GetWorldPlane(region.terrain, &R, &O, &C)))
        return false;
    // O is the corner both steps start from: R lies H rows away and C lies W columns away. The
    // early return above keeps both divisors from being 0.
    const CVector3d rowStep = step(R, O, H), columnStep = step(C, O, W);
    CVector3d up = rowStep.Cross(columnStep);
    up.Normalize();
    const CVector3d origin = toVector(O);

    for (std::size_t i = 0; i < H; ++i) {
        for (std::size_t j = 0; j < W; ++j) {
            CVertex3d& v = mesh->Vertex(i * W + j);
            const k16s height = heightAt(region.profile, j, i);
            // The half steps put a vertex at the middle of its sample. With O at x = 0, C at x =
            // 1000 and W = 10, a column step is 100, so the columns lie at 50, 150, ... 950. The
            // height is added unscaled along the unit normal of the plane.
            const CVector3d p = origin + columnStep * (static_cast<float>(j) + 0.5f)
                + rowStep * (static_cast<float>(i) + 0.5f) + up * static_cast<float>(height);
            v.Set(p.x, p.y, p.z);
            // An inner vertex is a corner of six triangles: one each as A and E, two each as B and
            // D of its four surrounding cells.
            if (hasCells)
                v.faces.reserve(6);
            // All vertices are marked before the face loop reads the marks. A region of a single
            // row or column has no faces, and its points stay valid.
            if (hasCells && suppress && static_cast<k32s>(height) == suppressedValue)
                v.valid = 0;
        }
    }

    // Both triangles of a cell share the diagonal B-D and run along it in opposite directions, so
    // their normals point to the same side. On a flat profile the order A, B, D gives a normal
    // along up, and the inverted order one against it.
    std::size_t f = 0;
    for (std::size_t i = 0; i + 1 < H; ++i) {
        for (std::size_t j = 0; j + 1 < W; ++j) {
            const Cell c = cellAt(i, j, W);
            CVertex3d* A = &mesh->Vertex(c.a);
            CVertex3d* B = &mesh->Vertex(c.b);
            CVertex3d* D = &mesh->Vertex(c.d);
            CVertex3d* E = &mesh->Vertex(c.e);
            CFace3d& first = mesh->Face(f++);
            CFace3d& second = mesh->Face(f++);
            if (invertGeometry) {
                first.SetVertices(A, D, B);
                second.SetVertices(E, B, D);
            } else {
                first.SetVertices(A, B, D);
                second.SetVertices(E, D, B);
            }
            A->AddFace(&first);
            B->AddFace(&first);
            D->AddFace(&first);
            E->AddFace(&second);
            D->AddFace(&second);
            B->AddFace(&second);
            // A suppressed B or D takes out both triangles of the cell, a suppressed A or E only
            // its own.
            for (CFace3d* face : { &first, &second })
                face->SetValid(face->v[0]->valid && face->v[1]->valid && face->v[2]->valid);
        }
    }
    return true;
}

void buildTextureCoordinates(CMesh3d* mesh, const Region& region, bool invertTexture)
{
    const std::size_t W = region.width, H = region.height;
    std::vector<float>& coords = mesh->TexCoords();
    coords.resize(2 * W * H);
    for (std::size_t i = 0; i < H; ++i) {
        for (std::size_t j = 0; j < W; ++j) {
            // Coordinates are taken at sample centres, matching the half steps of the vertices:
            // with W = 4 the columns get 0.125, 0.375, 0.625 and 0.875.
            coords[2 * (i * W + j)] = static_cast<float>((static_cast<double>(j) + 0.5) / W);
            coords[2 * (i * W + j) + 1] = static_cast<float>((static_cast<double>(i) + 0.5) / H);
        }
    }
    std::vector<std::uint32_t>& indices = mesh->TexIndices();
    indices.clear();
    indices.reserve(3 * mesh->FaceCount());
    for (std::size_t i = 0; i + 1 < H && W >= 2; ++i) {
        for (std::size_t j = 0; j + 1 < W; ++j) {
            const Cell c = cellAt(i, j, W);
            // Three indices per face, in the order in which buildTerrainGeometry made the faces.
            // When the inversion query succeeds, the corners also follow the order of the face's
            // vertices; a change to one winding needs the same change in the other.
            const std::size_t first[3] = { c.a, invertTexture ? c.d : c.b, invertTexture ? c.b : c.d };
            const std::size_t second[3] = { c.e, invertTexture ? c.b : c.d, invertTexture ? c.d : c.b };
            for (std::size_t k : first)
                indices.push_back(static_cast<std::uint32_t>(k));
            for (std::size_t k : second)
                indices.push_back(static_cast<std::uint32_t>(k));
        }
    }
}

} // namespace

k32s MeshBuilder::NextPowerOfTwo(k32s n)
{
    // Zero and negative values come back unchanged. Otherwise the result is at least 2: 1 gives 2,
    // 1000 gives 1024 and 1024 stays 1024.
    if (n <= 0)
        return n;
    k32s power = 2;
    // The second test stops at 2^30, because one more doubling would overflow 32 signed bits. A
    // larger n therefore gets a power below itself.
    while (power < n && power <= (0x7FFFFFFF >> 1))
        power <<= 1;
    return power;
}

kStatus MeshBuilder::ResampleOverlay(kImage source, kImage* texture)
{
    *texture = kNULL;
    const kSize sw = kImage_Width(source), sh = kImage_Height(source);
    const kSize pixelSize = kImage_PixelSize(source);
    // The upper limits make the casts to k32s below lossless.
    if (sw == 0 || sh == 0 || pixelSize == 0 || sw > 0x7FFFFFFF || sh > 0x7FFFFFFF)
        return kERROR_PARAMETER;
    const k32s tw = std::min(NextPowerOfTwo(static_cast<k32s>(sw)), kMaxTextureSide);
    const k32s th = std::min(NextPowerOfTwo(static_cast<k32s>(sh)), kMaxTextureSide);
    ObjectHolder image;
    kStatus status
        = kImage_Construct(image.HandlePtr(), kTYPE_RGB, static_cast<kSize>(tw), static_cast<kSize>(th));
    if (!kSUCCESS(status))
        return status;

    // Nearest source pixel, in floating point: the integer form of the ratio is 0 when the
    // source is wider than the texture.
    auto nearest = [](k32s target, kSize sourceSize, k32s targetSize) {
        // Shrinking 4096 to 2048 maps column 3 to 6. The clamp matters for a source one pixel
        // wide: its texture is 2 wide, and column 1 would come out as 1, past the only pixel.
        const double s = std::floor(target * (static_cast<double>(sourceSize) / targetSize) + 0.5);
        return std::min(static_cast<kSize>(s), sourceSize - 1);
    };
    // The column mapping is the same for every row, so it is worked out once.
    std::vector<kSize> columns(static_cast<std::size_t>(tw));
    for (k32s x = 0; x < tw; ++x)
        columns[x] = nearest(x, sw, tw);
    const bool colour = kImage_PixelType(source) == kTYPE_RGB;
    for (k32s y = 0; y < th; ++y) {
        const auto* in = static_cast<const std::uint8_t*>(kImage_RowAt(source, nearest(y, sh, th)));
        auto* out = static_cast<std::uint8_t*>(kImage_RowAt(image, static_cast<kSize>(y)));
        for (k32s x = 0; x < tw; ++x, out += 4) {
            const std::uint8_t* pixel = in + columns[x] * pixelSize;
            if (colour) {
                std::memcpy(out, pixel, 4);
            } else {
                // Any other pixel type is shown as grey, taken from the first byte of the pixel.
                out[0] = out[1] = out[2] = pixel[0];
            }
        }
    }
    *texture = image.Release();
    return kOK;
}

CSceneGraph3d* MeshBuilder::Build(void* data)
{
    kObject object = static_cast<kObject>(data);
    if (!object)
        return nullptr;
    // The scene under construction is held by a unique_ptr, so running out of memory frees the
    // part already built, and the caller gets null as for an unknown type.
    try {
        if (kObject_Is(object, kTYPE_TERRAIN_MODEL))
            return buildTerrain(object);
        if (kObject_Is(object, kTYPE_POLAR_MODEL))
            return buildPolar(object);
    } catch (const std::bad_alloc&) {
        qWarning("MeshBuilder: out of memory while building a scene");
    }
    return nullptr;
}

void MeshBuilder::FreeScene(CSceneGraph3d* scene)
{
    // The destructor releases OpenGL names, so a scene that was drawn needs its context current
    // here. Null is accepted.
    delete scene;
}

CSceneGraph3d* MeshBuilder::buildTerrain(kTerrainModel model)
{
    const kSize regionCount = kTerrainModel_RegionCount(model);
    // All regions are checked before the first mesh is made, and one unusable profile rejects the
    // whole model. A model without regions gives an empty scene, not null.
    std::vector<Region> regions;
    std::size_t total = 0;
    for (kSize r = 0; r < regionCount; ++r) {
        kTerrain terrain = kTerrainModel_At(model, r);
        kImage profile = terrain ? kTerrain_GetProfile(terrain) : kNULL;
        if (!profile || kImage_PixelType(profile) != kTYPE_16S)
            return nullptr;
        const std::size_t W = kImage_Width(profile), H = kImage_Height(profile);
        if (H > 0 && kImage_Stride(profile) / 2 < W)
            return nullptr;
        // Compares without multiplying, so huge sizes cannot overflow. If the limit were 100 with
        // 40 already used, W = 7 would allow (100 - 40) / 7 = 8 rows. total never passes the
        // limit, so the subtraction cannot wrap.
        if (W != 0 && H > (kMaxVertices - total) / W)
            return nullptr;
        total += W * H;
        regions.push_back({ terrain, profile, W, H });
    }

    const bool suppress = kTerrainModel_IsSuppressionEnabled(model);
    const k32s suppressedValue = kTerrainModel_GetSuppressedValue(model);
    auto scene = std::make_unique<CSceneGraph3d>();
    for (const Region& region : regions) {
        auto* mesh = new CMesh3d;
        // The scene owns the mesh from here, so the returns below free it as well.
        scene->Add(mesh);
        if (!buildTerrainGeometry(mesh, region, suppress, suppressedValue))
            return nullptr;

        const kSize overlays = kTerrain_OverlayCount(region.terrain);
        if (overlays == 0)
            continue;
        kBool inverted = kFALSE;
        const bool invertTexture
            = kSUCCESS(kTerrain_IsProfileInverted(region.terrain, &inverted)) && inverted;
        buildTextureCoordinates(mesh, region, invertTexture);
        // A mesh has two overlay slots; further overlays are not shown.
        for (kSize b = 0; b < overlays && b < 2; ++b) {
            kImage overlay = kTerrain_OverlayAt(region.terrain, b);
            ObjectHolder resampled;
            // An overlay that is absent or cannot be resampled leaves only its own slot unfilled;
            // the other one is still tried.
            if (!overlay || !kSUCCESS(ResampleOverlay(overlay, resampled.HandlePtr())))
                continue;
            auto texture = std::make_unique<CTexture>();
            // SetPixels copies the pixels, so the resampled image is no longer needed once it
            // returns.
            texture->SetPixels(kImage_Data(resampled), kImage_Width(resampled), kImage_Height(resampled),
                kImage_Stride(resampled));
            mesh->overlay[b] = scene->AddTexture(std::move(texture));
        }
        mesh->currentTexture = mesh->overlay[0];
    }
    return scene.release();
}

CSceneGraph3d* MeshBuilder::buildPolar(kPolarModel model)
{
    const std::size_t S = kPolarModel_SliceCount(model), N = kPolarModel_PointsPerSlice(model);
    // The division bounds S * N without overflow and is reached only when N is not 0.
    if (S == 0 || N == 0 || S > kMaxVertices / N)
        return nullptr;
    auto scene = std::make_unique<CSceneGraph3d>();
    auto* mesh = new CMesh3d;
    scene->Add(mesh);
    // Each pair of neighbouring slices is joined by N quads of two triangles: 3 slices of 4 points
    // make 12 vertices and 16 faces. A single slice has points but no faces.
    mesh->SetSize(N * S, 2 * N * (S - 1));

    for (std::size_t s = 0; s < S; ++s) {
        kPolar slice = kPolarModel_At(model, s);
        kPoint3d32s centre {};
        // Every slice must hold at least N points, since vertices are addressed as s * N + i;
        // points beyond N are ignored.
        if (!slice || !kSUCCESS(kPolar_GetCenter(slice, &centre)) || kPolar_PointCount(slice) < N)
            return nullptr;
        for (std::size_t i = 0; i < N; ++i) {
            const void* point = kPolar_PointAt(slice, i);
            if (!point)
                return nullptr;
            k32u radius = 0;
            // The radius is read from the first bytes of the point record.
            std::memcpy(&radius, point, sizeof(radius));
            // The angle comes from the point's index alone, evenly spread over the full circle:
            // with N = 4, point 1 lies at 90 degrees, straight along y from the centre.
            const double angle = static_cast<double>(i) * 2.0 * std::numbers::pi / static_cast<double>(N);
            CVertex3d& v = mesh->Vertex(s * N + i);
            v.Set(static_cast<float>(centre.x + radius * std::cos(angle)),
                static_cast<float>(centre.y + radius * std::sin(angle)), static_cast<float>(centre.z));
            if (S > 1)
                v.faces.reserve(6);
        }
    }

    std::size_t f = 0;
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t s = 0; s + 1 < S; ++s) {
            CVertex3d* p00 = &mesh->Vertex(s * N + i);
            // The modulo closes the ring: with N = 4, point 3 is joined to point 0.
            CVertex3d* p01 = &mesh->Vertex(s * N + (i + 1) % N);
            CVertex3d* p10 = &mesh->Vertex((s + 1) * N + i);
            CVertex3d* p11 = &mesh->Vertex((s + 1) * N + (i + 1) % N);
            CFace3d& first = mesh->Face(f++);
            CFace3d& second = mesh->Face(f++);
            // The two triangles run along the shared edge p01-p10 in opposite directions, which
            // keeps their normals on one side.
            first.SetVertices(p00, p01, p10);
            second.SetVertices(p01, p11, p10);
            p00->AddFace(&first);
            p01->AddFace(&first);
            p10->AddFace(&first);
            p01->AddFace(&second);
            p11->AddFace(&second);
            p10->AddFace(&second);
        }
    }
    return scene.release();
}
