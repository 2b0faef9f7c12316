/*
 * Gives the C interface its base services: start-up counting, counted memory, text and console
 * output, type queries, and handling of objects through opaque handles. Type queries go through
 * findType, which indexes a constant table by id, and kType_Is climbs that table's base links.
 * Handle functions first turn the handle into an Object or Data pointer through a check that can
 * fail, and only then call virtual methods or delete. kMalloc and kFree share one atomic counter
 * with the Object constructor and destructor, so kHeap_AllocateCount reports blocks and objects
 * together. Serialised types add their readers to a second table by id, which dataReader looks up.
 */
#include "Object.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corra {

// Updates use relaxed order because the number is only a tally: no thread relies on it to see
// other memory.
std::atomic<k64s> g_liveAllocations{0};

namespace {

// One row per type. Since 0 marks the end of a base chain, it can't serve as a type id, and
// findType rejects it.
struct TypeRecord {
    kType id;
    const char* name;
    kType base;   // 0 for the root
    kSize size;   // item size; pointer size for objects
    bool isValue;
};

constexpr kSize kPtr = sizeof(void*);

// The fixed ids, and ours. Item types 176, 177, 185..187 and 189 are unassigned.
constexpr TypeRecord kTypes[] = {
    {kTYPE_OBJECT, "kObject", 0, kPtr, false},
    {kTYPE_DATA, "kData", kTYPE_OBJECT, kPtr, false},
    {kTYPE_ARRAY1, "kArray1", kTYPE_DATA, kPtr, false},
    {kTYPE_ARRAY2, "kArray2", kTYPE_DATA, kPtr, false},
    {kTYPE_ARRAY3, "kArray3", kTYPE_DATA, kPtr, false},
    {kTYPE_ARRAY_LIST, "kArrayList", kTYPE_DATA, kPtr, false},
    {kTYPE_GRAPHIC, "kGraphic", kTYPE_DATA, kPtr, false},
    {kTYPE_IMAGE, "kImage", kTYPE_DATA, kPtr, false},
    {kTYPE_TERRAIN_MODEL, "kTerrainModel", kTYPE_DATA, kPtr, false},
    {kTYPE_TERRAIN_MODEL_ALT, "kTerrainModel", kTYPE_TERRAIN_MODEL, kPtr, false},
    {kTYPE_PLOT, "kPlot", kTYPE_DATA, kPtr, false},
    {kTYPE_POLAR_MODEL, "kPolarModel", kTYPE_DATA, kPtr, false},
    {kTYPE_COLLECTION, "kCollection", kTYPE_DATA, kPtr, false},
    {kTYPE_STRING, "kString", kTYPE_DATA, kPtr, false},
    {kTYPE_RESULT, "kResult", kTYPE_DATA, kPtr, false},
    {kTYPE_MSG, "kMsg", kTYPE_DATA, kPtr, false},
    {kTYPE_TERRAIN, "kTerrain", kTYPE_DATA, kPtr, false},
    {kTYPE_POLAR, "kPolar", kTYPE_DATA, kPtr, false},
    {kTYPE_LOCK, "kLock", kTYPE_OBJECT, kPtr, false},
    {kTYPE_SEMAPHORE_LOCK, "kSemaphoreLock", kTYPE_OBJECT, kPtr, false},
    {kTYPE_STREAM, "kStream", kTYPE_OBJECT, kPtr, false},
    {kTYPE_MEMORY, "kMemory", kTYPE_STREAM, kPtr, false},
    {kTYPE_FILE, "kFile", kTYPE_STREAM, kPtr, false},
    {kTYPE_TCP, "kTcp", kTYPE_STREAM, kPtr, false},
    {kTYPE_SERIALIZER, "kSerializer", kTYPE_OBJECT, kPtr, false},
    {kTYPE_ARCHIVE, "kArchive", kTYPE_OBJECT, kPtr, false},
    {kTYPE_XML, "kXml", kTYPE_OBJECT, kPtr, false},
    {kTYPE_THREAD, "kThread", kTYPE_OBJECT, kPtr, false},
    {kTYPE_TIMER, "kTimer", kTYPE_OBJECT, kPtr, false},
    {kTYPE_UDP, "kUdp", kTYPE_OBJECT, kPtr, false},
    {kTYPE_QUEUE, "kQueue", kTYPE_OBJECT, kPtr, false},
    {kTYPE_SYNC_QUEUE, "kSyncQueue", kTYPE_OBJECT, kPtr, false},
    {kTYPE_ITERATOR, "kIterator", kTYPE_OBJECT, kPtr, false},
    {kTYPE_PIPE_APP, "kPipeApp", kTYPE_OBJECT, kPtr, false},
    {kTYPE_PIPE_MODE, "kPipeMode", kTYPE_OBJECT, kPtr, false},
    {kTYPE_PIPE_ENGINE, "kPipeEngine", kTYPE_OBJECT, kPtr, false},

    {kTYPE_8U, "k8u", 0, 1, true},
    {kTYPE_8S, "k8s", 0, 1, true},
    {kTYPE_16U, "k16u", 0, 2, true},
    {kTYPE_16S, "k16s", 0, 2, true},
    {kTYPE_32U, "k32u", 0, 4, true},
    {kTYPE_32S, "k32s", 0, 4, true},
    {kTYPE_32F, "k32f", 0, 4, true},
    {kTYPE_64U, "k64u", 0, 8, true},
    {kTYPE_64S, "k64s", 0, 8, true},
    {kTYPE_64F, "k64f", 0, 8, true},
    {kTYPE_BOOL, "kBool", 0, 4, true},
    {kTYPE_BYTE, "kByte", 0, 1, true},
    {kTYPE_CHAR, "kChar", 0, 1, true},
    {kTYPE_POINTER, "kPointer", 0, kPtr, true},
    {kTYPE_SIZE, "kSize", 0, 8, true},
    {kTYPE_POINT16S, "kPoint16s", 0, sizeof(kPoint16s), true},
    {kTYPE_POINT32S, "kPoint32s", 0, sizeof(kPoint32s), true},
    {kTYPE_POINT32F, "kPoint32f", 0, sizeof(kPoint32f), true},
    {kTYPE_POINT3D32S, "kPoint3d32s", 0, sizeof(kPoint3d32s), true},
    {kTYPE_POINT64F, "kPoint64f", 0, sizeof(kPoint64f), true},
    {kTYPE_RECT32S, "kRect32s", 0, sizeof(kRect32s), true},
    {kTYPE_RECT32F, "kRect32f", 0, sizeof(kRect32f), true},
    {kTYPE_RECT64F, "kRect64f", 0, sizeof(kRect64f), true},
    {kTYPE_ROTATED_RECT32S, "kRotatedRect32s", 0, sizeof(kRotatedRect32s), true},
    {kTYPE_ROTATED_RECT32F, "kRotatedRect32f", 0, sizeof(kRotatedRect32f), true},
    {kTYPE_TEXT16, "kText16", 0, 16, true},
    {kTYPE_TEXT32, "kText32", 0, 32, true},
    {kTYPE_TEXT64, "kText64", 0, 64, true},
    {kTYPE_TEXT128, "kText128", 0, 128, true},
    {kTYPE_TEXT256, "kText256", 0, 256, true},
    {kTYPE_COLOR, "kColor", 0, 4, true},
    {kTYPE_RGB, "kRgb", 0, 4, true},
    {kTYPE_ARGB, "kArgb", 0, 4, true},
    {kTYPE_SPOT, "kSpot", 0, sizeof(kSpot), true},
    {kTYPE_SPOT_SUMS, "kSpotSums", 0, sizeof(kSpotSums), true},
    {kTYPE_SUMS, "kSums", 0, sizeof(kSums), true},
    {kTYPE_CENTRES, "kCentres", 0, sizeof(kCentres), true},
    {kTYPE_DISTRIBUTION, "kDistribution", 0, sizeof(kDistribution), true},
    {kTYPE_STAMP, "kStamp", 0, sizeof(kStamp), true},
    {kTYPE_SPOT_WIDTH, "kSpotWidth", 0, sizeof(kSpotWidth), true},
};

// kType_Size reports these sizes through the table's sizeof entries, so a changed field would
// silently alter the item size callers work with. The asserts stop the build instead.
static_assert(sizeof(kStamp) == 40 && sizeof(kSpot) == 8 && sizeof(kSpotWidth) == 8);
static_assert(sizeof(kDistribution) == 112);

// Returns null for an id outside 1 to 255 or without a row, and callers rely on that instead of
// checking the range themselves. The function-local static makes the first call build the index
// once, even when several threads arrive together.
const TypeRecord* findType(kType id)
{
    // Indexed once: ids are small.
    static const TypeRecord* const* table = [] {
        static const TypeRecord* byId[256] = {};
        // The row's id is used as an index unchecked, so ids in kTypes must stay below 256. Two
        // rows with the same id would leave the later one in force.
        for (const TypeRecord& r : kTypes)
            byId[r.id] = &r;
        return byId;
    }();
    return (id > 0 && id < 256) ? table[id] : nullptr;
}

constexpr int kMaxReaders = 256;
// Static storage starts out null before constructors of global objects run, so a global
// DataReaderRegistration in another source file can register here whatever the initialisation
// order.
std::atomic<DataReadFx> g_readers[kMaxReaders];

std::mutex g_initMutex;
int g_initCount = 0;

} // namespace

// An id out of range is ignored without a report, and a second registration for the same id
// replaces the first.
void registerDataReader(kType type, DataReadFx read)
{
    if (type > 0 && type < kMaxReaders)
        g_readers[type].store(read);
}

// Null means that no reader is registered for the type or that the id is out of range, so test the
// result before calling it.
DataReadFx dataReader(kType type)
{
    return (type > 0 && type < kMaxReaders) ? g_readers[type].load() : nullptr;
}

} // namespace corra

using namespace corra;

namespace {
std::atomic<bool> g_accounting{false};
}

extern "C" {

// Calls nest: only the step from 0 to 1 changes the signal setting, which applies to the whole
// process. The mutex keeps the test and the increment together when threads start up at once.
kStatus Corra_Initialize(void)
{
    std::lock_guard<std::mutex> guard(g_initMutex);
    if (g_initCount++ == 0)
        std::signal(SIGPIPE, SIG_IGN); // a peer that closes must give a write error, not end the process
    return kOK;
}

// Surplus calls leave the count at 0, so a later Corra_Initialize still sees a first call. SIGPIPE
// stays ignored after the last one.
kStatus Corra_Terminate(void)
{
    std::lock_guard<std::mutex> guard(g_initMutex);
    if (g_initCount > 0)
        --g_initCount;
    return kOK;
}

// `mem` is the address of the caller's pointer, passed as void*. The block is zero-filled, and a
// size of 0 still allocates one byte, so a null result always means failure.
kStatus kMalloc(kSize size, void* mem)
{
    if (!mem)
        return kERROR_PARAMETER;
    void* block = std::calloc(1, size ? size : 1);
    *static_cast<void**>(mem) = block;
    if (!block)
        return kERROR_MEMORY;
    // Counted only after success, to match kFree, which subtracts only for a non-null block.
    g_liveAllocations.fetch_add(1, std::memory_order_relaxed);
    return kOK;
}

kStatus kFree(void* mem)
{
    if (mem) {
        std::free(mem);
        g_liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    }
    return kOK;
}

kStatus kMemcpy(void* dest, const void* src, kSize size)
{
    // Tested before the pointers, so an empty copy succeeds even with null arguments.
    if (size == 0)
        return kOK;
    if (!dest || !src)
        return kERROR_PARAMETER;
    // memmove rather than memcpy, so source and destination may overlap.
    std::memmove(dest, src, size);
    return kOK;
}

kStatus kMemset(void* dest, k8u fill, kSize size)
{
    if (size == 0)
        return kOK;
    if (!dest)
        return kERROR_PARAMETER;
    std::memset(dest, fill, size);
    return kOK;
}

k64u kHeap_AllocateCount(void)
{
    const k64s live = g_liveAllocations.load(std::memory_order_relaxed);
    // A negative tally would turn into a huge number in the unsigned result, so it is reported as
    // 0.
    return live > 0 ? static_cast<k64u>(live) : 0;
}

kStatus kHeap_EnableAccounting(void)
{
    g_accounting = true;
    return kOK;
}

kStatus kHeap_DisableAccounting(void)
{
    g_accounting = false;
    return kOK;
}

kStatus kPrintf(const kChar* format, ...)
{
    if (!format)
        return kERROR_PARAMETER;
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    // Flushed on each call so that the text appears at once, even when stdout is a pipe or a file
    // and has no line buffering.
    std::fflush(stdout);
    return n >= 0 ? kOK : kERROR_OS;
}

// Uses up `args`; the caller keeps the duty to call va_end, as kStrPrintf does.
kStatus kStrPrintfV(kChar* dest, kSize capacity, const kChar* format, va_list args)
{
    if (!dest || capacity == 0 || !format)
        return kERROR_PARAMETER;
    const int n = std::vsnprintf(dest, capacity, format, args);
    if (n < 0) {
        // After a formatting error the buffer contents can't be relied on, so the caller gets an
        // empty, terminated string along with the error.
        dest[0] = 0;
        return kERROR_PARAMETER;
    }
    return kOK;
}

kStatus kStrPrintf(kChar* dest, kSize capacity, const kChar* format, ...)
{
    va_list args;
    va_start(args, format);
    const kStatus status = kStrPrintfV(dest, capacity, format, args);
    va_end(args);
    return status;
}

// Copies what fits and always terminates, but reports a cut as kERROR_PARAMETER. With capacity 4
// and "abcdef", n is 6 and copied is 3, so dest holds "abc". A text of exactly 4 characters is cut
// too, because the terminator needs the last place. A null source counts as empty text.
kStatus kStrCopy(kChar* dest, kSize capacity, const kChar* src)
{
    if (!dest || capacity == 0)
        return kERROR_PARAMETER;
    if (!src)
        src = "";
    const kSize n = std::strlen(src);
    const kSize copied = n < capacity ? n : capacity - 1;
    std::memcpy(dest, src, copied);
    dest[copied] = 0;
    return copied == n ? kOK : kERROR_PARAMETER;
}

kType kObject_Type(kObject obj)
{
    Object* o = Object::from(obj);
    return o ? o->type() : kTYPE_NONE;
}

kBool kObject_Is(kObject obj, kType type)
{
    Object* o = Object::from(obj);
    return (o && kType_Is(o->type(), type)) ? kTRUE : kFALSE;
}

// Deletes through the virtual destructor without calling disposeItems; kData_Dispose is the call
// that also disposes of held items. A null handle succeeds.
kStatus kObject_Destroy(kObject obj)
{
    if (!obj)
        return kOK;
    Object* o = Object::from(obj);
    if (!o)
        return kERROR_HANDLE;
    delete o;
    return kOK;
}

// Clears the caller's handle even when destruction fails, so the variable can't be used again by
// mistake.
kStatus kDestroy(kObject* obj)
{
    if (!obj)
        return kERROR_PARAMETER;
    const kStatus status = kObject_Destroy(*obj);
    *obj = nullptr;
    return status;
}

kSize kType_Size(kType type)
{
    const TypeRecord* r = findType(type);
    return r ? r->size : 0;
}

kBool kType_IsValue(kType type)
{
    const TypeRecord* r = findType(type);
    return (r && r->isValue) ? kTRUE : kFALSE;
}

// Not the plain opposite of kType_IsValue: an unknown id gives kFALSE from both.
kBool kType_IsObject(kType type)
{
    const TypeRecord* r = findType(type);
    return (r && !r->isValue) ? kTRUE : kFALSE;
}

// Climbs from `type` towards the root. kTYPE_TCP against kTYPE_OBJECT passes kTYPE_STREAM and
// matches on the third row. A value type has base 0 and so matches only itself; an unknown id
// doesn't match even itself.
kBool kType_Is(kType type, kType base)
{
    for (const TypeRecord* r = findType(type); r; r = findType(r->base)) {
        if (r->id == base)
            return kTRUE;
        if (r->base == 0)
            break;
    }
    return kFALSE;
}

kStatus kType_Name(kType type, kChar* name, kSize capacity)
{
    if (!name || capacity == 0)
        return kERROR_PARAMETER;
    const TypeRecord* r = findType(type);
    if (!r) {
        // The buffer gets readable text even on failure: an unknown id 300 yields "Type 300" with
        // kERROR_TYPE.
        kStrPrintf(name, capacity, "Type %d", type);
        return kERROR_TYPE;
    }
    kStrCopy(name, capacity, r->name); // display only: a cut name is fine
    return kOK;
}

// The pointer leads into the object's own string, so it holds only until the label is changed or
// the object is destroyed. Copy it to keep it longer.
const kChar* kData_Label(kObject data)
{
    Data* d = asData(data);
    return d ? d->label().c_str() : "";
}

kStatus kData_SetLabel(kObject data, const kChar* label)
{
    Data* d = asData(data);
    if (!d)
        return data ? kERROR_TYPE : kERROR_HANDLE;
    // Building or storing the string can throw, and an exception must not escape into C callers.
    try {
        d->setLabel(label ? label : "");
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

// A null source is a valid empty case: kOK with a null clone. On failure the clone is null as
// well, because it is cleared first and set only for a positive status.
kStatus kData_Clone(kObject* clone, kObject source)
{
    if (!clone)
        return kERROR_PARAMETER;
    *clone = nullptr;
    if (!source)
        return kOK;
    Data* d = asData(source);
    if (!d)
        return kERROR_TYPE;
    Data* copy = nullptr;
    kStatus status;
    try {
        status = d->clone(&copy);
    } catch (const std::bad_alloc&) {
        status = kERROR_MEMORY;
    }
    if (status > 0)
        *clone = copy->handle();
    return status;
}

kStatus kData_Dispose(kObject data)
{
    if (!data)
        return kOK;
    Object* o = Object::from(data);
    if (!o)
        return kERROR_HANDLE;
    // Items go first, while the object still holds their handles; after the delete they could no
    // longer be reached. Objects that aren't data are simply deleted.
    if (o->isData())
        static_cast<Data*>(o)->disposeItems();
    delete o;
    return kOK;
}

} // extern "C"
