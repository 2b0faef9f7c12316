// Terrain models with their regions, and polar models with their slices.
#include "Image.h"
#include "Wire.h"

#include <corra/models.h>
#include <memory>
#include <vector>

namespace corra {

namespace {

// Written as the first byte of each model, region and slice; the readers refuse any other value
// with kERROR_VERSION.
constexpr k8u kModelVersion = 1;
// Most points of one polar model: far more than any scan, far less than memory.
constexpr k64u kMaxPolarPoints = k64u { 1 } << 32;

// The order x, y, z must match readPoint.
void writePoint(WireWriter& w, const kPoint3d32s& p)
{
    w.i32(p.x);
    w.i32(p.y);
    w.i32(p.z);
}

// Stops at the first value that is missing, which can leave `p` partly filled; the callers then
// drop the whole object.
bool readPoint(WireReader& r, kPoint3d32s& p)
{
    return r.i32(p.x) && r.i32(p.y) && r.i32(p.z);
}

// Reads a nested object that must be a kImage (of `pixelType` unless 0); null is refused.
kStatus readImage(WireReader& reader, kType pixelType, Image** image)
{
    kObject obj = nullptr;
    kStatus status = reader.object(&obj);
    if (status <= 0)
        return status;
    Image* img = asImage(obj);
    // The type id is also compared exactly, so an object of a derived type is refused too. The
    // object belongs to this function until it is handed over, hence the dispose.
    if (!img || kObject_Type(obj) != kTYPE_IMAGE || (pixelType && img->pixelType() != pixelType)) {
        kData_Dispose(obj);
        return kERROR_STREAM;
    }
    *image = img;
    return kOK;
}

// clone() works through the Data base, so the cast back to Image is done here for both the profile
// and the overlays. `from` must not be null.
kStatus cloneImage(const Image* from, Image** to)
{
    Data* copy = nullptr;
    const kStatus status = from->clone(&copy);
    *to = static_cast<Image*>(copy);
    return status;
}

// ---- terrain region ---------------------------------------------------------------------------

class Terrain : public Data {
public:
    Terrain()
        : Data(kTYPE_TERRAIN)
    {
    }
    // A region owns its profile and overlays. Deleting a null profile does nothing, so a
    // half-built region from clone or read can be destroyed as well.
    ~Terrain() override
    {
        delete profile;
        for (Image* overlay : overlays)
            delete overlay;
    }

    // Null only while a region is being built; construction, reading and cloning set it before the
    // region is handed out, and other methods use it without a test.
    Image* profile = nullptr;
    kPoint3d32s rowEnd {}, origin {}, columnEnd {};
    kBool inverted = kFALSE;
    // Owned. The same image must not appear twice, or the destructor would delete it twice.
    std::vector<Image*> overlays;

    // Ownership passes only on success; after kERROR_MEMORY the caller still has to free the
    // overlay.
    kStatus addOverlay(Image* overlay)
    {
        try {
            overlays.push_back(overlay);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        return kOK;
    }

    // Makes a deep copy. The unique_ptr holds the unfinished region, so each early return also
    // frees the images cloned so far.
    kStatus clone(Data** copy) const override
    {
        std::unique_ptr<Terrain> t(new (std::nothrow) Terrain());
        if (!t)
            return kERROR_MEMORY;
        t->rowEnd = rowEnd;
        t->origin = origin;
        t->columnEnd = columnEnd;
        t->inverted = inverted;
        kStatus status = cloneImage(profile, &t->profile);
        if (status <= 0)
            return status;
        for (const Image* overlay : overlays) {
            Image* c = nullptr;
            status = cloneImage(overlay, &c);
            // If the image was cloned but could not be added, `t` does not own it and it must be
            // deleted here.
            if (status > 0 && (status = t->addOverlay(c)) <= 0)
                delete c;
            if (status <= 0)
                return status;
        }
        // release() gives up ownership, so nothing in this method may touch the copy afterwards.
        return finishClone(*this, t.release(), copy);
    }

    // The order is a contract with read: version, three points, the flag, the profile, the overlay
    // count, then the overlays.
    kStatus write(WireWriter& w) const override
    {
        w.u8(kModelVersion);
        writePoint(w, rowEnd);
        writePoint(w, origin);
        writePoint(w, columnEnd);
        // Reduced to 0 or 1, because read refuses larger values.
        w.u8(inverted ? 1 : 0);
        kStatus status = w.object(profile->handle());
        if (status <= 0)
            return status;
        w.u32(static_cast<k32u>(overlays.size()));
        for (const Image* overlay : overlays) {
            if ((status = w.object(overlay->handle())) <= 0)
                return status;
        }
        return kOK;
    }

    static kStatus read(WireReader& r, Data** object)
    {
        std::unique_ptr<Terrain> t(new (std::nothrow) Terrain());
        if (!t)
            return kERROR_MEMORY;
        k8u version = 0, inverted = 0;
        if (!r.u8(version))
            return kERROR_STREAM;
        // Tested before the remaining fields are read, since their layout depends on the version.
        if (version != kModelVersion)
            return kERROR_VERSION;
        if (!readPoint(r, t->rowEnd) || !readPoint(r, t->origin) || !readPoint(r, t->columnEnd)
            || !r.u8(inverted) || inverted > 1)
            return kERROR_STREAM;
        t->inverted = inverted;
        // Demands the same pixel type as kTerrain_Construct, so a loaded region keeps that rule.
        kStatus status = readImage(r, kTYPE_16S, &t->profile);
        if (status <= 0)
            return status;
        k32u count = 0;
        // Bounds the count by what is left in the stream, taking at least 16 bytes for each
        // overlay: a count of 1000 needs 16000 bytes. A damaged count is refused before the loop
        // starts.
        if (!r.u32(count) || !r.has(count, 16))
            return kERROR_STREAM;
        for (k32u i = 0; i < count; ++i) {
            Image* overlay = nullptr;
            // 0 accepts overlays of any pixel type.
            if ((status = readImage(r, 0, &overlay)) <= 0)
                return status;
            if ((status = t->addOverlay(overlay)) <= 0) {
                delete overlay;
                return status;
            }
        }
        *object = t.release();
        return kOK;
    }
};

// ---- terrain model ----------------------------------------------------------------------------

class TerrainModel : public Data {
public:
    // One class serves both model type ids, so the id comes from the caller instead of being
    // fixed.
    explicit TerrainModel(kType type)
        : Data(type)
    {
    }
    // The model owns its regions, and each region in turn deletes its images.
    ~TerrainModel() override
    {
        for (Terrain* region : regions)
            delete region;
    }

    std::vector<Terrain*> regions;
    kBool suppression = kFALSE;
    // Stored independently of the flag, so it is kept, cloned and written even while suppression
    // is off.
    k32s suppressedValue = k16S_NULL;

    // As with overlays, the region changes owner only when kOK is returned.
    kStatus addRegion(Terrain* region)
    {
        try {
            regions.push_back(region);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        return kOK;
    }

    kStatus clone(Data** copy) const override
    {
        // Passing type() on keeps the copy under the same one of the two model ids.
        std::unique_ptr<TerrainModel> m(new (std::nothrow) TerrainModel(type()));
        if (!m)
            return kERROR_MEMORY;
        m->suppression = suppression;
        m->suppressedValue = suppressedValue;
        for (const Terrain* region : regions) {
            Data* c = nullptr;
            kStatus status = region->clone(&c);
            // The cast holds because Terrain::clone makes a Terrain. A copy that cannot be added
            // has no owner yet and is deleted.
            if (status > 0 && (status = m->addRegion(static_cast<Terrain*>(c))) <= 0)
                delete c;
            if (status <= 0)
                return status;
        }
        return finishClone(*this, m.release(), copy);
    }

    // Fields go out in the order in which readAs takes them. The model's type id is not among
    // them.
    kStatus write(WireWriter& w) const override
    {
        w.u8(kModelVersion);
        w.u8(suppression ? 1 : 0);
        w.i32(suppressedValue);
        w.u32(static_cast<k32u>(regions.size()));
        for (const Terrain* region : regions) {
            const kStatus status = w.object(region->handle());
            if (status <= 0)
                return status;
        }
        return kOK;
    }

    // Shared by both model ids; the id is supplied by the wrapper that is registered for it.
    static kStatus readAs(kType type, WireReader& r, Data** object)
    {
        std::unique_ptr<TerrainModel> m(new (std::nothrow) TerrainModel(type));
        if (!m)
            return kERROR_MEMORY;
        k8u version = 0, suppression = 0;
        k32u count = 0;
        if (!r.u8(version))
            return kERROR_STREAM;
        if (version != kModelVersion)
            return kERROR_VERSION;
        // The tests run left to right and so read the fields in stream order. The last one bounds
        // the count before any region is read.
        if (!r.u8(suppression) || suppression > 1 || !r.i32(m->suppressedValue) || !r.u32(count)
            || !r.has(count, 16))
            return kERROR_STREAM;
        m->suppression = suppression;
        for (k32u i = 0; i < count; ++i) {
            kObject obj = nullptr;
            kStatus status = r.object(&obj);
            if (status <= 0)
                return status;
            // The static_cast below is valid only for a Terrain, so anything else is disposed of
            // and treated as damaged data.
            if (kObject_Type(obj) != kTYPE_TERRAIN) {
                kData_Dispose(obj);
                return kERROR_STREAM;
            }
            Terrain* region = static_cast<Terrain*>(Object::from(obj));
            if ((status = m->addRegion(region)) <= 0) {
                // The model did not take the region, so its destructor will not free it.
                delete region;
                return status;
            }
        }
        *object = m.release();
        return kOK;
    }
    static kStatus read(WireReader& r, Data** object) { return readAs(kTYPE_TERRAIN_MODEL, r, object); }
    // A registered reader gets no type argument, which is why each id has a small wrapper of its
    // own.
    static kStatus readAlt(WireReader& r, Data** object)
    {
        return readAs(kTYPE_TERRAIN_MODEL_ALT, r, object);
    }
};

// ---- polar slice and model --------------------------------------------------------------------

class Polar : public Data {
public:
    Polar()
        : Data(kTYPE_POLAR)
    {
    }

    kPoint3d32s centre {};
    // The size is set when the slice is made, read or cloned and does not change later, so
    // pointers to points stay valid as long as the slice.
    std::vector<kPolarPoint> points;

    kStatus clone(Data** copy) const override
    {
        std::unique_ptr<Polar> p(new (std::nothrow) Polar());
        if (!p)
            return kERROR_MEMORY;
        // Copying the vector allocates and can throw; the exception is turned into a status here.
        try {
            p->centre = centre;
            p->points = points;
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        return finishClone(*this, p.release(), copy);
    }

    kStatus write(WireWriter& w) const override
    {
        w.u8(kModelVersion);
        writePoint(w, centre);
        w.u32(static_cast<k32u>(points.size()));
        // Of each point, just the radius is stored.
        for (const kPolarPoint& point : points)
            w.u32(point.radius);
        return kOK;
    }

    static kStatus read(WireReader& r, Data** object)
    {
        std::unique_ptr<Polar> p(new (std::nothrow) Polar());
        if (!p)
            return kERROR_MEMORY;
        k8u version = 0;
        k32u count = 0;
        if (!r.u8(version))
            return kERROR_STREAM;
        if (version != kModelVersion)
            return kERROR_VERSION;
        // Each point needs one 32-bit value, so a count of 1000 requires 4000 bytes still in the
        // stream. Without this test a damaged count could ask resize for far more memory than the
        // data justifies.
        if (!readPoint(r, p->centre) || !r.u32(count) || !r.has(count, sizeof(k32u)))
            return kERROR_STREAM;
        try {
            p->points.resize(count);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        for (kPolarPoint& point : p->points) {
            if (!r.u32(point.radius))
                return kERROR_STREAM;
        }
        *object = p.release();
        return kOK;
    }
};

class PolarModel : public Data {
public:
    PolarModel()
        : Data(kTYPE_POLAR_MODEL)
    {
    }
    ~PolarModel() override
    {
        for (Polar* slice : slices)
            delete slice;
    }

    // Equal to the number of points in each slice; construction, read and clone all keep the two
    // in step.
    kSize pointsPerSlice = 0;
    std::vector<Polar*> slices;

    kStatus clone(Data** copy) const override
    {
        std::unique_ptr<PolarModel> m(new (std::nothrow) PolarModel());
        if (!m)
            return kERROR_MEMORY;
        m->pointsPerSlice = pointsPerSlice;
        try {
            // Reserving first means push_back in the loop cannot throw, so a freshly cloned slice
            // cannot be lost between clone and insertion.
            m->slices.reserve(slices.size());
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        for (const Polar* slice : slices) {
            Data* c = nullptr;
            const kStatus status = slice->clone(&c);
            if (status <= 0)
                return status;
            m->slices.push_back(static_cast<Polar*>(c));
        }
        return finishClone(*this, m.release(), copy);
    }

    kStatus write(WireWriter& w) const override
    {
        w.u8(kModelVersion);
        // Slice count first, then points per slice, as read expects. Both fit 32 bits:
        // construction limits them, and read takes them from 32-bit fields.
        w.u32(static_cast<k32u>(slices.size()));
        w.u32(static_cast<k32u>(pointsPerSlice));
        for (const Polar* slice : slices) {
            const kStatus status = w.object(slice->handle());
            if (status <= 0)
                return status;
        }
        return kOK;
    }

    static kStatus read(WireReader& r, Data** object)
    {
        std::unique_ptr<PolarModel> m(new (std::nothrow) PolarModel());
        if (!m)
            return kERROR_MEMORY;
        k8u version = 0;
        k32u count = 0, perSlice = 0;
        if (!r.u8(version))
            return kERROR_STREAM;
        if (version != kModelVersion)
            return kERROR_VERSION;
        // The slice count is bounded by the bytes left before it is used for reserve. `perSlice`
        // allocates nothing here; it is compared with each slice below.
        if (!r.u32(count) || !r.u32(perSlice) || !r.has(count, 16))
            return kERROR_STREAM;
        m->pointsPerSlice = perSlice;
        try {
            m->slices.reserve(count);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
        for (k32u i = 0; i < count; ++i) {
            kObject obj = nullptr;
            const kStatus status = r.object(&obj);
            if (status <= 0)
                return status;
            // The cast is made only for a matching type id. Otherwise the pointer is null, so a
            // wrong type and a wrong point count share one exit.
            Polar* slice
                = kObject_Type(obj) == kTYPE_POLAR ? static_cast<Polar*>(Object::from(obj)) : nullptr;
            // Every slice has the model's point count: readers index any slice up to it.
            if (!slice || slice->points.size() != perSlice) {
                kData_Dispose(obj);
                return kERROR_STREAM;
            }
            // Cannot throw, as reserve has made room for `count` slices.
            m->slices.push_back(slice);
        }
        *object = m.release();
        return kOK;
    }
};

// These objects are built during static initialisation and tie each type id to its reader. A new
// serialisable type in this group needs its own entry.
const DataReaderRegistration terrainRegistration(kTYPE_TERRAIN, &Terrain::read);
const DataReaderRegistration modelRegistration(kTYPE_TERRAIN_MODEL, &TerrainModel::read);
const DataReaderRegistration modelAltRegistration(kTYPE_TERRAIN_MODEL_ALT, &TerrainModel::readAlt);
const DataReaderRegistration polarRegistration(kTYPE_POLAR, &Polar::read);
const DataReaderRegistration polarModelRegistration(kTYPE_POLAR_MODEL, &PolarModel::read);

TerrainModel* asTerrainModel(kObject h)
{
    return as<TerrainModel>(h, kTYPE_TERRAIN_MODEL);
}
Terrain* asTerrain(kObject h)
{
    return as<Terrain>(h, kTYPE_TERRAIN);
}
PolarModel* asPolarModel(kObject h)
{
    return as<PolarModel>(h, kTYPE_POLAR_MODEL);
}
Polar* asPolar(kObject h)
{
    return as<Polar>(h, kTYPE_POLAR);
}

// Separates a missing handle from one that is of the wrong type. Call it only after a lookup has
// failed.
kStatus badHandle(kObject h)
{
    return h ? kERROR_TYPE : kERROR_HANDLE;
}

} // namespace

} // namespace corra

using namespace corra;

extern "C" {

kStatus kTerrainModel_Construct(kTerrainModel* model)
{
    return kTerrainModel_ConstructAs(model, kTYPE_TERRAIN_MODEL);
}

kStatus kTerrainModel_ConstructAs(kTerrainModel* model, kType type)
{
    if (!model)
        return kERROR_PARAMETER;
    *model = nullptr;
    // TerrainModel can carry just these two ids; another id would make later lookups treat the
    // object as a different class.
    if (type != kTYPE_TERRAIN_MODEL && type != kTYPE_TERRAIN_MODEL_ALT)
        return kERROR_TYPE;
    return construct<TerrainModel>(model, type);
}

// On success the model owns the region and will delete it, so the caller must not destroy it any
// more. On failure the caller keeps it.
kStatus kTerrainModel_AddRegion(kTerrainModel model, kTerrain region)
{
    TerrainModel* m = asTerrainModel(model);
    Terrain* t = asTerrain(region);
    if (!m)
        return badHandle(model);
    if (!t)
        return badHandle(region);
    // A region listed twice would be deleted twice by the model's destructor.
    for (const Terrain* existing : m->regions) {
        if (existing == t)
            return kERROR_PARAMETER;
    }
    return m->addRegion(t);
}

kSize kTerrainModel_RegionCount(kTerrainModel model)
{
    const TerrainModel* m = asTerrainModel(model);
    return m ? m->regions.size() : 0;
}

// The handle is lent: the region still belongs to the model and ends with it. An index equal to
// the count gives null.
kTerrain kTerrainModel_At(kTerrainModel model, kSize index)
{
    const TerrainModel* m = asTerrainModel(model);
    return (m && index < m->regions.size()) ? m->regions[index]->handle() : nullptr;
}

kStatus kTerrainModel_EnableSuppression(kTerrainModel model, kBool enabled, k32s value)
{
    TerrainModel* m = asTerrainModel(model);
    if (!m)
        return badHandle(model);
    m->suppression = enabled ? kTRUE : kFALSE;
    // Stored even when `enabled` is false, so the getter returns the latest value in either state.
    m->suppressedValue = value;
    return kOK;
}

kBool kTerrainModel_IsSuppressionEnabled(kTerrainModel model)
{
    const TerrainModel* m = asTerrainModel(model);
    return m ? m->suppression : kFALSE;
}

k32s kTerrainModel_GetSuppressedValue(kTerrainModel model)
{
    const TerrainModel* m = asTerrainModel(model);
    // A bad handle gives 0, which differs from the k16S_NULL of a new model.
    return m ? m->suppressedValue : 0;
}

// The new region takes over `profile` without copying it. Ownership moves only after all checks
// and the allocation have succeeded, so on an error the caller still owns the image.
kStatus kTerrain_Construct(kTerrain* region, kImage profile, const kPoint3d32s* rowEnd,
    const kPoint3d32s* origin, const kPoint3d32s* columnEnd, kBool inverted)
{
    if (!region)
        return kERROR_PARAMETER;
    *region = nullptr;
    Image* p = asImage(profile);
    if (!p)
        return profile ? kERROR_TYPE : kERROR_PARAMETER;
    // Requires a plain image of signed 16-bit pixels and all three points.
    if (kObject_Type(profile) != kTYPE_IMAGE || p->pixelType() != kTYPE_16S || !rowEnd || !origin
        || !columnEnd)
        return kERROR_PARAMETER;
    Terrain* t = nullptr;
    const kStatus status = make(&t);
    if (status <= 0)
        return status;
    t->profile = p;
    t->rowEnd = *rowEnd;
    t->origin = *origin;
    t->columnEnd = *columnEnd;
    t->inverted = inverted ? kTRUE : kFALSE;
    *region = t->handle();
    return kOK;
}

// The image is lent and must not be destroyed by the caller.
kImage kTerrain_GetProfile(kTerrain region)
{
    const Terrain* t = asTerrain(region);
    return t ? t->profile->handle() : nullptr;
}

kStatus kTerrain_IsProfileInverted(kTerrain region, kBool* inverted)
{
    const Terrain* t = asTerrain(region);
    if (!t)
        return badHandle(region);
    if (!inverted)
        return kERROR_PARAMETER;
    *inverted = t->inverted;
    return kOK;
}

// Each output is optional; a null pointer skips that point.
kStatus kTerrain_GetWorldPlane(
    kTerrain region, kPoint3d32s* rowEnd, kPoint3d32s* origin, kPoint3d32s* columnEnd)
{
    const Terrain* t = asTerrain(region);
    if (!t)
        return badHandle(region);
    if (rowEnd)
        *rowEnd = t->rowEnd;
    if (origin)
        *origin = t->origin;
    if (columnEnd)
        *columnEnd = t->columnEnd;
    return kOK;
}

// Ownership follows kTerrainModel_AddRegion: the region keeps the image on success, the caller
// keeps it on failure.
kStatus kTerrain_AddOverlay(kTerrain region, kImage overlay)
{
    Terrain* t = asTerrain(region);
    Image* image = asImage(overlay);
    if (!t)
        return badHandle(region);
    if (!image || kObject_Type(overlay) != kTYPE_IMAGE)
        return overlay ? kERROR_TYPE : kERROR_PARAMETER;
    // The destructor deletes the profile separately, so the same image as an overlay would be
    // freed twice.
    if (image == t->profile)
        return kERROR_PARAMETER;
    for (const Image* existing : t->overlays) {
        if (existing == image)
            return kERROR_PARAMETER;
    }
    return t->addOverlay(image);
}

kSize kTerrain_OverlayCount(kTerrain region)
{
    const Terrain* t = asTerrain(region);
    return t ? t->overlays.size() : 0;
}

kImage kTerrain_OverlayAt(kTerrain region, kSize index)
{
    const Terrain* t = asTerrain(region);
    return (t && index < t->overlays.size()) ? t->overlays[index]->handle() : nullptr;
}

kStatus kPolarModel_Construct(kPolarModel* model, kSize sliceCount, kSize pointsPerSlice)
{
    if (!model)
        return kERROR_PARAMETER;
    *model = nullptr;
    // Both counts must fit the 32-bit fields of the stream, and their product must not pass
    // kMaxPolarPoints: 65536 slices of 65536 points are exactly 2^32 and allowed, one slice more
    // is refused.
    k64u total = 0;
    if (sliceCount > 0xFFFFFFFFu || pointsPerSlice > 0xFFFFFFFFu
        || __builtin_mul_overflow(static_cast<k64u>(sliceCount), static_cast<k64u>(pointsPerSlice), &total)
        || total > kMaxPolarPoints)
        return kERROR_PARAMETER;
    std::unique_ptr<PolarModel> m(new (std::nothrow) PolarModel());
    if (!m)
        return kERROR_MEMORY;
    m->pointsPerSlice = pointsPerSlice;
    try {
        // With the room reserved, push_back cannot throw after release() has given up the slice.
        m->slices.reserve(sliceCount);
        for (kSize s = 0; s < sliceCount; ++s) {
            // Plain new throws on failure, which the surrounding catch turns into kERROR_MEMORY;
            // `m` then frees the slices made so far.
            std::unique_ptr<Polar> slice(new Polar());
            slice->points.resize(pointsPerSlice);
            m->slices.push_back(slice.release());
        }
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    *model = m.release()->handle();
    // The caller owns the model from here, while the slices stay with the model.
    return kOK;
}

kSize kPolarModel_SliceCount(kPolarModel model)
{
    const PolarModel* m = asPolarModel(model);
    return m ? m->slices.size() : 0;
}

kSize kPolarModel_PointsPerSlice(kPolarModel model)
{
    const PolarModel* m = asPolarModel(model);
    return m ? m->pointsPerSlice : 0;
}

// Lends a slice of the model, so its centre and points can be changed in place but it must not be
// destroyed.
kPolar kPolarModel_At(kPolarModel model, kSize index)
{
    const PolarModel* m = asPolarModel(model);
    return (m && index < m->slices.size()) ? m->slices[index]->handle() : nullptr;
}

kStatus kPolar_GetCenter(kPolar slice, kPoint3d32s* centre)
{
    const Polar* p = asPolar(slice);
    if (!p)
        return badHandle(slice);
    if (!centre)
        return kERROR_PARAMETER;
    *centre = p->centre;
    return kOK;
}

kStatus kPolar_SetCenter(kPolar slice, const kPoint3d32s* centre)
{
    Polar* p = asPolar(slice);
    if (!p)
        return badHandle(slice);
    if (!centre)
        return kERROR_PARAMETER;
    p->centre = *centre;
    return kOK;
}

kSize kPolar_PointCount(kPolar slice)
{
    const Polar* p = asPolar(slice);
    return p ? p->points.size() : 0;
}

void* kPolar_PointAt(kPolar slice, kSize index)
{
    Polar* p = asPolar(slice);
    // Points straight into the slice, so writes through it change the stored point. It is valid
    // until the slice or its model is destroyed.
    return (p && index < p->points.size()) ? &p->points[index] : nullptr;
}

} // extern "C"
