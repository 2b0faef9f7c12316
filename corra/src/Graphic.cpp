/*
 * Builds and keeps an ordered list of drawing records, and saves, loads and hands out those
 * records through a C interface. The Draw and Add functions resolve the handle, lay out a record's
 * words and go through Graphic::add or addResource to appendRecord, which makes one zeroed heap
 * block per record. Most callers then fill the data through the returned pointer. Resource records
 * take their ids from nextId_, which copying, clearing and reading keep in step with the list.
 * Reading checks the words with graphicWordCount and graphicDataBytes before it makes a block, and
 * the item functions at the end read a block by its kind.
 */
#include "Graphic.h"

#include "Image.h"
#include "Iterator.h"
#include "Wire.h"

#include <cstring>
#include <initializer_list>

namespace corra {

namespace {

// Written first by write, and read refuses any other value, so a change to the record layout in
// the stream needs a new number here.
constexpr k8u kGraphicVersion = 1;
// Largest data block of one record: the same bound as an image's pixels.
constexpr kSize kMaxRecordData = kIMAGE_MAX_BYTES;

// Relies on the brush, pen, font and marker kinds forming one unbroken range with brush lowest and
// marker highest. A new resource kind has to fall inside it.
bool isResource(k32s kind)
{
    return kind >= kGRAPHIC_BRUSH && kind <= kGRAPHIC_MARKER;
}

// Element size of the shapes of kinds 5, 6, 9..18.
kSize shapeElementSize(k32s kind)
{
    switch (kind) {
    case 5:
    case 6:
    case 9:
    case 10:
        return sizeof(kPoint32s);
    case 11:
    case 12:
    case 13:
    case 14:
        return sizeof(kRect32s);
    case 15:
    case 16:
    case 17:
    case 18:
        return sizeof(kRotatedRect32s);
    default:
        return 0;
    }
}

// Multiplies in 64 bits and refuses both a wrapped product and one above kMaxRecordData, so the
// narrowing to kSize cannot lose bits. On refusal *out is left as it was. A factor of 0 is
// accepted and gives 0 bytes.
bool checkedProduct(k64u a, k64u b, k64u c, kSize* out)
{
    k64u ab = 0, abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc) || abc > kMaxRecordData)
        return false;
    *out = static_cast<kSize>(abc);
    return true;
}

// Walks the records by index and asks the graphic for its count at each step, so records appended
// during a walk are still visited and clearing the graphic ends it. It holds a plain pointer and
// does not own the graphic, which must outlive it.
class GraphicIterator : public Iterator {
public:
    explicit GraphicIterator(const Graphic* graphic)
        : graphic_(graphic)
    {
    }
    bool hasNext() const override { return index_ < graphic_->count(); }
    void* next() override { return hasNext() ? const_cast<void*>(graphic_->at(index_++)) : nullptr; }

private:
    const Graphic* graphic_;
    kSize index_ = 0;
};

} // namespace

// The widest record has 9 words, or 36 bytes, which stays below the data size stored at byte 40. A
// wider kind must not pass 10 words, or its last words would be overwritten by that size.
kSize graphicWordCount(k32s kind)
{
    switch (kind) {
    case kGRAPHIC_BRUSH:
        return 3;
    case kGRAPHIC_PEN:
    case kGRAPHIC_MARKER:
        return 4;
    case kGRAPHIC_FONT:
        return 5;
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        return 5;
    case 21:
    case 22:
        return 7;
    case 23:
    case 24:
        return 9;
    default:
        return 0;
    }
}

// Word 0 picks the rule, and the result is the size that read demands of the stream. For shapes it
// is word 3 times word 4 times the element size: 4 rectangles carry 4 and 1, while a polygon of 4
// points carries 1 and 4.
bool graphicDataBytes(const k32s* w, kSize* bytes)
{
    const k32s kind = w[0];
    *bytes = 0;
    if (isResource(kind))
        return true;
    if (const kSize element = shapeElementSize(kind)) {
        // Signs are tested before the casts to k64u, where -1 would turn into a huge count.
        if (w[3] < 0 || w[4] < 0)
            return false;
        if (kind >= kGRAPHIC_RECTS_32S && w[4] != 1) // shapes: one shape per element
            return false;
        // Lines and polygons: one of them per record, as every builder writes, so a reader
        // that takes word 5 as the point count never reads past the data.
        if (kind < kGRAPHIC_RECTS_32S && w[3] != 1)
            return false;
        return checkedProduct(static_cast<k64u>(w[3]), static_cast<k64u>(w[4]), element, bytes);
    }
    switch (kind) {
    case kGRAPHIC_POINTS_32S:
    case kGRAPHIC_POINTS_32F:
        // Word 3 is the marker here, so only word 4 counts the points.
        return w[4] >= 0 && checkedProduct(static_cast<k64u>(w[4]), sizeof(kPoint32s), 1, bytes);
    case kGRAPHIC_STRING_32S:
    case kGRAPHIC_STRING_32F:
        return true;
    case kGRAPHIC_IMAGE_32S:
    case kGRAPHIC_IMAGE_32F: {
        const kType type = w[1];
        const kSize size = imagePixelSize(type);
        if (size == 0 || w[2] < 0 || w[3] < 0)
            return false;
        // Computed in 64 bits, since the width alone may already be close to the limit of a signed
        // word. A width of 10 with 3-byte pixels gives 30, and word 4 must then be 30 or 0.
        const k64u packed = static_cast<k64u>(w[2]) * size;
        if (w[4] != 0 && static_cast<k64u>(w[4]) != packed) // pixels are always packed
            return false;
        return checkedProduct(static_cast<k64u>(w[2]), static_cast<k64u>(w[3]), size, bytes);
    }
    default:
        return false;
    }
}

// Every record is made here, whether added, copied or read. The words go to the head of the block
// and the data starts at byte 48. The caller must pass no more than kGraphicHeaderWords words, as
// the count is not tested here.
kStatus Graphic::appendRecord(
    const k32s* words, kSize wordCount, const void* data, kSize dataBytes, void** out)
{
    // At least 8 data bytes so a data pointer of an empty record still points into the block.
    const kSize bytes = kGraphicHeaderBytes + (dataBytes ? dataBytes : 8);
    Record record;
    // Rounds up to whole 8-byte units, which also aligns the data: 5 data bytes need 53 in all and
    // get 7 units, or 56 bytes. The trailing parentheses zero the block, so unused words and
    // unfilled data read as 0.
    record.block.reset(new (std::nothrow) k64u[(bytes + 7) / 8]());
    if (!record.block)
        return kERROR_MEMORY;
    // Holds the exact size without the rounding or the 8 spare bytes, because copyFrom and write
    // subtract the header from it to get the data size.
    record.bytes = kGraphicHeaderBytes + dataBytes;
    k8u* base = reinterpret_cast<k8u*>(record.block.get());
    std::memcpy(base, words, wordCount * sizeof(k32s));
    const k64u dataSize = dataBytes;
    // Comes after the words on purpose: copyFrom passes all 12 words, which include the source's
    // size, and this store has the last say.
    std::memcpy(base + kGraphicDataSizeOffset, &dataSize, sizeof dataSize);
    if (data && dataBytes)
        std::memcpy(base + kGraphicHeaderBytes, data, dataBytes);
    try {
        // Moving the record moves only the pointer, so base stays valid here and after later
        // growth of the vector. If growth fails, the list is unchanged and the local record frees
        // the block.
        records_.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    if (out)
        *out = base + kGraphicHeaderBytes;
    return kOK;
}

kStatus Graphic::add(const k32s* words, kSize wordCount, kSize dataBytes, void** data)
{
    if (data)
        *data = nullptr;
    return appendRecord(words, wordCount, nullptr, dataBytes, data);
}

// Word 1 is the id and the given fields follow it, so a pen has 2 fields and 4 words. At most 10
// fields fit in the local array.
kStatus Graphic::addResource(k32s kind, const k32s* fields, kSize fieldCount, k32s* id)
{
    k32s words[kGraphicHeaderWords] = { kind, nextId_ };
    std::memcpy(words + 2, fields, fieldCount * sizeof(k32s));
    const kStatus status = appendRecord(words, 2 + fieldCount, nullptr, 0, nullptr);
    // Leaving here before the increment means that a failed append uses up no id.
    if (status <= 0)
        return status;
    if (id)
        *id = nextId_;
    ++nextId_;
    return kOK;
}

// Builds the whole copy aside and swaps it in last, so a failure leaves this graphic's records as
// they were. After success the old blocks are freed with the local copy, and item pointers taken
// from this graphic earlier are dead.
kStatus Graphic::copyFrom(const Graphic& other)
{
    if (&other == this)
        return kOK;
    Graphic copy;
    for (const Record& r : other.records_) {
        const k8u* base = reinterpret_cast<const k8u*>(r.block.get());
        // Passing the full header copies the words of any kind without having to look up its word
        // count.
        const kStatus status = copy.appendRecord(reinterpret_cast<const k32s*>(base), kGraphicHeaderWords,
            base + kGraphicHeaderBytes, r.bytes - kGraphicHeaderBytes, nullptr);
        if (status <= 0)
            return status;
    }
    try {
        // Can throw, so it runs before the swap, which cannot.
        setLabel(other.label());
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    records_.swap(copy.records_);
    // The copied records keep their ids, so the counter must come along or new resources would
    // repeat them.
    nextId_ = other.nextId_;
    return kOK;
}

// Frees every block, which ends the life of item pointers handed out before. Ids start again at 1,
// so ids kept from before the call no longer name the same resources.
void Graphic::clear()
{
    records_.clear();
    nextId_ = 1;
}

// The new object belongs to this method until finishClone gets it, hence the delete when copying
// fails partway.
kStatus Graphic::clone(Data** copy) const
{
    Graphic* graphic = nullptr;
    kStatus status = make(&graphic);
    if (status <= 0)
        return status;
    status = graphic->copyFrom(*this);
    if (status <= 0) {
        delete graphic;
        return status;
    }
    return finishClone(*this, graphic, copy);
}

// Each record is stored as its word count, only the words its kind uses, the data size and the
// data. A brush takes 4 + 12 + 8 + 0 = 24 bytes, so the unused part of the 12-word header never
// reaches the stream.
kStatus Graphic::write(WireWriter& writer) const
{
    writer.u8(kGraphicVersion);
    writer.u32(static_cast<k32u>(records_.size()));
    for (const Record& r : records_) {
        const k8u* base = reinterpret_cast<const k8u*>(r.block.get());
        const k32s kind = *reinterpret_cast<const k32s*>(base);
        const kSize words = graphicWordCount(kind);
        writer.u32(static_cast<k32u>(words));
        writer.bytes(base, words * sizeof(k32s));
        writer.u64(r.bytes - kGraphicHeaderBytes);
        writer.bytes(base + kGraphicHeaderBytes, r.bytes - kGraphicHeaderBytes);
    }
    return kOK;
}

// Takes the layout of write and rejects a record as soon as one part disagrees with the rest. The
// unique_ptr frees the partly filled graphic on every early return, and *object is set only at the
// end.
kStatus Graphic::read(WireReader& reader, Data** object)
{
    k8u version = 0;
    k32u count = 0;
    if (!reader.u8(version) || !reader.u32(count))
        return kERROR_STREAM;
    if (version != kGraphicVersion)
        return kERROR_VERSION;
    // Every record takes at least a word count, a kind and a data size.
    if (!reader.has(count, 4 + 4 + 8))
        return kERROR_STREAM;
    std::unique_ptr<Graphic> graphic(new (std::nothrow) Graphic());
    if (!graphic)
        return kERROR_MEMORY;
    try {
        // Comes after the check of count against the stream, so the count cannot ask for room that
        // the input has no bytes for.
        graphic->records_.reserve(count);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    k32s maxId = 0;
    kSize resources = 0;
    for (k32u i = 0; i < count; ++i) {
        k32u wordCount = 0;
        k32s words[kGraphicHeaderWords] = {};
        k64u declared = 0;
        // The word count is limited before it is used as a length, because words has room for only
        // 12.
        if (!reader.u32(wordCount) || wordCount == 0 || wordCount > kGraphicHeaderWords
            || !reader.bytes(words, wordCount * sizeof(k32s)) || !reader.u64(declared))
            return kERROR_STREAM;
        kSize expected = 0;
        // The kind must call for exactly this many words. Since a count of 0 was refused above, an
        // unknown kind, for which graphicWordCount gives 0, fails here too.
        if (graphicWordCount(words[0]) != wordCount || !graphicDataBytes(words, &expected))
            return kERROR_STREAM;
        const bool text = words[0] == kGRAPHIC_STRING_32S || words[0] == kGRAPHIC_STRING_32F;
        // The words of a text do not give its length, so only a range is tested, with at least 1
        // byte for the terminator. For other kinds the size must match what the words call for.
        if (text ? (declared == 0 || declared > kMaxRecordData) : declared != expected)
            return kERROR_STREAM;
        // Tested before appendRecord, so the block is allocated only when the stream can fill it.
        if (!reader.has(declared, 1))
            return kERROR_STREAM;
        void* data = nullptr;
        kStatus status
            = graphic->appendRecord(words, wordCount, nullptr, static_cast<kSize>(declared), &data);
        if (status <= 0)
            return status;
        if (!reader.bytes(data, static_cast<kSize>(declared)))
            return kERROR_STREAM;
        // A text is exactly its characters and one terminator, looked for within the
        // declared bytes only: the block holds no more.
        if (text && ::strnlen(static_cast<const char*>(data), static_cast<kSize>(declared)) != declared - 1)
            return kERROR_STREAM;
        if (isResource(words[0])) {
            ++resources;
            maxId = words[1] > maxId ? words[1] : maxId;
        }
    }
    // The counter resumes above both the highest id and the number of resources: 3 resources with
    // a highest id of 7 make the next one 8. The sum is formed in 64 bits and held at the largest
    // k32s.
    const k64s next = static_cast<k64s>(resources) > maxId ? static_cast<k64s>(resources) : maxId;
    graphic->nextId_ = next < 0x7FFFFFFF ? static_cast<k32s>(next + 1) : 0x7FFFFFFF;
    *object = graphic.release();
    return kOK;
}

namespace {

// Constructed during static initialization, it pairs the type with its reader, which nothing else
// in this source calls.
const DataReaderRegistration registration(kTYPE_GRAPHIC, &Graphic::read);

// Tells the two failures apart: a null handle gives kERROR_HANDLE, and a handle to some other type
// gives kERROR_TYPE.
kStatus graphicOf(kGraphic handle, Graphic** graphic)
{
    *graphic = asGraphic(handle);
    if (!*graphic)
        return handle ? kERROR_TYPE : kERROR_HANDLE;
    return kOK;
}

// Adds a record of kind 5..20 with `count` elements of `element` bytes and `points` per element.
kStatus addShapes(
    kGraphic handle, k32s kind, k32s pen, k32s brush, k32s marker, kSize count, kSize element, void** data)
{
    // Cleared before the first check, so that the caller sees null after any failure.
    if (data)
        *data = nullptr;
    Graphic* g = nullptr;
    kStatus status = graphicOf(handle, &g);
    if (status <= 0)
        return status;
    // The count is stored in a signed 32-bit word, so a larger one would turn negative.
    if (count > 0x7FFFFFFF)
        return kERROR_PARAMETER;
    const k32s n = static_cast<k32s>(count);
    k32s words[5];
    // Must be tested first: the points kinds lie above the polygons and would otherwise land in
    // the last branch, which drops the marker and stores a different layout.
    if (kind == kGRAPHIC_POINTS_32S || kind == kGRAPHIC_POINTS_32F) {
        const k32s w[5] = { kind, pen, brush, marker, n };
        std::memcpy(words, w, sizeof(w));
    } else if (kind <= kGRAPHIC_POLYGONS_32F) { // one line or polygon of `count` points
        const k32s w[5] = { kind, pen, brush, 1, n };
        std::memcpy(words, w, sizeof(w));
    } else { // `count` shapes
        const k32s w[5] = { kind, pen, brush, n, 1 };
        std::memcpy(words, w, sizeof(w));
    }
    kSize bytes = 0;
    // A count of 0 passes and makes an empty record, whose data pointer is still not null.
    if (!checkedProduct(count, element, 1, &bytes))
        return kERROR_PARAMETER;
    return g->add(words, 5, bytes, data);
}

// Adds a resource record (brush, pen, font or marker) of the given fields.
kStatus addResourceTo(kGraphic handle, k32s kind, std::initializer_list<k32s> fields, k32s* id)
{
    Graphic* g = nullptr;
    const kStatus status = graphicOf(handle, &g);
    return status > 0 ? g->addResource(kind, fields.begin(), fields.size(), id) : status;
}

// A size or width field holds the float's bits.
k32s floatField(k32f value)
{
    k32s bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Takes the element size from the caller's pointer type, so the type in each Draw signature must
// be the one that its kind stands for in shapeElementSize and kGraphicItem_DataType.
template <class T>
kStatus addTyped(kGraphic g, k32s kind, k32s pen, k32s brush, k32s marker, kSize count, T** data)
{
    return addShapes(g, kind, pen, brush, marker, count, sizeof(T), reinterpret_cast<void**>(data));
}

// Stores the text with its terminator, so a null or empty text makes a record of 1 data byte. The
// words must be 7, kind first.
kStatus addString(kGraphic handle, const k32s* words, const kChar* text)
{
    Graphic* g = nullptr;
    kStatus status = graphicOf(handle, &g);
    if (status <= 0)
        return status;
    if (!text)
        text = "";
    const kSize bytes = std::strlen(text) + 1;
    if (bytes > kMaxRecordData)
        return kERROR_PARAMETER;
    void* data = nullptr;
    status = g->add(words, 7, bytes, &data);
    if (status > 0)
        std::memcpy(data, text, bytes);
    return status;
}

// The caller fills word 0 and the target rectangle in words 5 to 8, and words 1 to 4 are set here
// from the pixel format. The pixels start zeroed and are filled through the returned pointer.
kStatus addImage(kGraphic handle, k32s* words, kType pixelType, kSize width, kSize height, void** pixels)
{
    if (pixels)
        *pixels = nullptr;
    Graphic* g = nullptr;
    kStatus status = graphicOf(handle, &g);
    if (status <= 0)
        return status;
    kSize row = 0, total = 0;
    status = imageExtent(pixelType, width, height, &row, &total);
    if (status <= 0)
        return status;
    // An image of height 0 has a total of 0 however wide it is, so the byte limit does not bound
    // its row, which still has to fit a signed word.
    if (row > 0x7FFFFFFF)
        return kERROR_PARAMETER;
    words[1] = pixelType;
    words[2] = static_cast<k32s>(width);
    words[3] = static_cast<k32s>(height);
    words[4] = static_cast<k32s>(row);
    return g->add(words, 9, total, pixels);
}

// A match on either kind is enough, and callers that want a single kind pass it twice. A null item
// gives null.
const k32s* recordOf(const void* item, k32s kindA, k32s kindB)
{
    const k32s* words = static_cast<const k32s*>(item);
    return (words && (words[0] == kindA || words[0] == kindB)) ? words : nullptr;
}

// Does plain pointer arithmetic with no null test, so callers check the item and its kind first.
void* dataOf(const void* item)
{
    return const_cast<k8u*>(static_cast<const k8u*>(item) + kGraphicHeaderBytes);
}

} // namespace

} // namespace corra

using namespace corra;

extern "C" {

kStatus kGraphic_Construct(kGraphic* graphic)
{
    return construct<Graphic>(graphic);
}

kStatus kGraphic_Create(kGraphic* graphic)
{
    return construct<Graphic>(graphic);
}

kStatus kGraphic_Copy(kGraphic dst, kGraphic src)
{
    Graphic* d = nullptr;
    Graphic* s = nullptr;
    kStatus status = graphicOf(dst, &d);
    if (status > 0)
        status = graphicOf(src, &s);
    if (status <= 0)
        return status;
    return d->copyFrom(*s);
}

kStatus kGraphic_Destroy(kGraphic graphic)
{
    // Only a non-null handle of another type is refused here; null goes on to kObject_Destroy,
    // which decides its status.
    if (graphic && !asGraphic(graphic))
        return kERROR_TYPE;
    return kObject_Destroy(graphic);
}

kStatus kGraphic_Clear(kGraphic graphic)
{
    Graphic* g = nullptr;
    const kStatus status = graphicOf(graphic, &g);
    if (status > 0)
        g->clear();
    return status;
}

kSize kGraphic_Count(kGraphic graphic)
{
    const Graphic* g = asGraphic(graphic);
    return g ? g->count() : 0;
}

// The pointer stays good while more records are added, since each has its own block. It ends with
// a clear, with a copy into this graphic or with the graphic itself.
const void* kGraphic_At(kGraphic graphic, kSize index)
{
    const Graphic* g = asGraphic(graphic);
    return g ? g->at(index) : nullptr;
}

kStatus kGraphic_GetIterator(kGraphic graphic, kIterator* iterator)
{
    if (!iterator)
        return kERROR_PARAMETER;
    *iterator = nullptr;
    Graphic* g = nullptr;
    kStatus status = graphicOf(graphic, &g);
    if (status <= 0)
        return status;
    GraphicIterator* it = nullptr;
    status = make(&it, g);
    if (status > 0)
        *iterator = it->handle();
    return status;
}

kStatus kGraphic_AddSolidBrush(kGraphic graphic, kColor color, k32s* id)
{
    return addResourceTo(graphic, kGRAPHIC_BRUSH, { static_cast<k32s>(color) }, id);
}

kStatus kGraphic_AddPenOfBrush(kGraphic graphic, k32s brush, k32f width, k32s* id)
{
    return addResourceTo(graphic, kGRAPHIC_PEN, { brush, floatField(width) }, id);
}

// Adds two records, so it uses two ids: on a new graphic the brush gets 1, the pen gets 2, and *id
// receives 2.
kStatus kGraphic_AddPen(kGraphic graphic, kColor color, k32f width, k32s* id)
{
    k32s brush = 0;
    kStatus status = kGraphic_AddSolidBrush(graphic, color, &brush);
    if (status <= 0)
        return status;
    return kGraphic_AddPenOfBrush(graphic, brush, width, id);
}

kStatus kGraphic_AddFont(kGraphic graphic, k32s family, k32s style, k32f size, k32s* id)
{
    return addResourceTo(graphic, kGRAPHIC_FONT, { family, style, floatField(size) }, id);
}

kStatus kGraphic_AddMarker(kGraphic graphic, k32s shape, k32f size, k32s* id)
{
    return addResourceTo(graphic, kGRAPHIC_MARKER, { shape, floatField(size) }, id);
}

kStatus kGraphic_DrawPolyline32s(kGraphic g, k32s pen, kSize count, kPoint32s** points)
{
    return addTyped(g, kGRAPHIC_POLYLINES_32S, pen, 0, 0, count, points);
}

kStatus kGraphic_DrawPolyline32f(kGraphic g, k32s pen, kSize count, kPoint32f** points)
{
    return addTyped(g, kGRAPHIC_POLYLINES_32F, pen, 0, 0, count, points);
}

kStatus kGraphic_DrawPolygon32s(kGraphic g, k32s pen, k32s brush, kSize count, kPoint32s** points)
{
    return addTyped(g, kGRAPHIC_POLYGONS_32S, pen, brush, 0, count, points);
}

kStatus kGraphic_DrawPolygon32f(kGraphic g, k32s pen, k32s brush, kSize count, kPoint32f** points)
{
    return addTyped(g, kGRAPHIC_POLYGONS_32F, pen, brush, 0, count, points);
}

kStatus kGraphic_DrawRects32s(kGraphic g, k32s pen, k32s brush, kSize count, kRect32s** rects)
{
    return addTyped(g, kGRAPHIC_RECTS_32S, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawRects32f(kGraphic g, k32s pen, k32s brush, kSize count, kRect32f** rects)
{
    return addTyped(g, kGRAPHIC_RECTS_32F, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawEllipses32s(kGraphic g, k32s pen, k32s brush, kSize count, kRect32s** rects)
{
    return addTyped(g, kGRAPHIC_ELLIPSES_32S, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawEllipses32f(kGraphic g, k32s pen, k32s brush, kSize count, kRect32f** rects)
{
    return addTyped(g, kGRAPHIC_ELLIPSES_32F, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawRotatedRects32s(kGraphic g, k32s pen, k32s brush, kSize count, kRotatedRect32s** rects)
{
    return addTyped(g, kGRAPHIC_ROTATED_RECTS_32S, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawRotatedRects32f(kGraphic g, k32s pen, k32s brush, kSize count, kRotatedRect32f** rects)
{
    return addTyped(g, kGRAPHIC_ROTATED_RECTS_32F, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawRotatedEllipses32s(
    kGraphic g, k32s pen, k32s brush, kSize count, kRotatedRect32s** rects)
{
    return addTyped(g, kGRAPHIC_ROTATED_ELLIPSES_32S, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawRotatedEllipses32f(
    kGraphic g, k32s pen, k32s brush, kSize count, kRotatedRect32f** rects)
{
    return addTyped(g, kGRAPHIC_ROTATED_ELLIPSES_32F, pen, brush, 0, count, rects);
}

kStatus kGraphic_DrawPoints32s(kGraphic g, k32s pen, k32s brush, k32s marker, kSize count, kPoint32s** points)
{
    return addTyped(g, kGRAPHIC_POINTS_32S, pen, brush, marker, count, points);
}

kStatus kGraphic_DrawPoints32f(kGraphic g, k32s pen, k32s brush, k32s marker, kSize count, kPoint32f** points)
{
    return addTyped(g, kGRAPHIC_POINTS_32F, pen, brush, marker, count, points);
}

kStatus kGraphic_DrawString32s(
    kGraphic g, k32s font, k32s brush, k32s x, k32s y, k32s angle, k32s anchor, const kChar* text)
{
    const k32s words[7] = { kGRAPHIC_STRING_32S, font, brush, x, y, angle, anchor };
    return addString(g, words, text);
}

kStatus kGraphic_DrawString32f(
    kGraphic g, k32s font, k32s brush, k32f x, k32f y, k32f angle, k32s anchor, const kChar* text)
{
    const kGraphicString32f record = { kGRAPHIC_STRING_32F, font, brush, x, y, angle, anchor };
    k32s words[7];
    // Copies the struct as 7 raw words, so the float fields keep their bits. It depends on
    // kGraphicString32f having its fields in this order without gaps.
    std::memcpy(words, &record, sizeof(words));
    return addString(g, words, text);
}

kStatus kGraphic_DrawImage32s(
    kGraphic g, kType pixelType, kSize width, kSize height, const kRect32s* rect, void** pixels)
{
    if (!rect)
        return kERROR_PARAMETER;
    // The four zeros hold the places of pixel type, width, height and row bytes until addImage
    // sets them.
    k32s words[9] = { kGRAPHIC_IMAGE_32S, 0, 0, 0, 0, rect->x, rect->y, rect->width, rect->height };
    return addImage(g, words, pixelType, width, height, pixels);
}

kStatus kGraphic_DrawImage32f(
    kGraphic g, kType pixelType, kSize width, kSize height, const kRect32f* rect, void** pixels)
{
    if (!rect)
        return kERROR_PARAMETER;
    k32s words[9] = { kGRAPHIC_IMAGE_32F };
    std::memcpy(&words[5], rect, sizeof(kRect32f));
    return addImage(g, words, pixelType, width, height, pixels);
}

k32s kGraphicItem_Kind(const void* item)
{
    return item ? *static_cast<const k32s*>(item) : 0;
}

// An image item carries its pixel type in word 1, and the other kinds have a fixed type. Null
// items and resources give kTYPE_NONE.
kType kGraphicItem_DataType(const void* item)
{
    const k32s kind = kGraphicItem_Kind(item);
    switch (kind) {
    case 5:
    case 9:
    case 19:
        return kTYPE_POINT32S;
    case 6:
    case 10:
    case 20:
        return kTYPE_POINT32F;
    case 11:
    case 13:
        return kTYPE_RECT32S;
    case 12:
    case 14:
        return kTYPE_RECT32F;
    case 15:
    case 17:
        return kTYPE_ROTATED_RECT32S;
    case 16:
    case 18:
        return kTYPE_ROTATED_RECT32F;
    case 21:
    case 22:
        return kTYPE_CHAR;
    case 23:
    case 24:
        return static_cast<const k32s*>(item)[1];
    default:
        return kTYPE_NONE;
    }
}

kType kGraphicItem_PointType(const void* item)
{
    const kType type = kGraphicItem_DataType(item);
    return (type == kTYPE_POINT32S || type == kTYPE_POINT32F) ? type : kTYPE_NONE;
}

// Reads the size that appendRecord stored: 0 for a resource, and for a text the length with its
// terminator.
kSize kGraphicItem_DataSize(const void* item)
{
    if (!item)
        return 0;
    k64u size = 0;
    std::memcpy(&size, static_cast<const k8u*>(item) + kGraphicDataSizeOffset, sizeof size);
    return static_cast<kSize>(size);
}

// Null needs no test of its own: it has kind 0, whose element size is 0. Points items also give
// null and are served by kGraphicPoints_Data.
void* kGraphicShapes_Data(const void* item)
{
    const k32s kind = kGraphicItem_Kind(item);
    return shapeElementSize(kind) ? dataOf(item) : nullptr;
}

void* kGraphicPoints_Data(const void* item)
{
    return recordOf(item, kGRAPHIC_POINTS_32S, kGRAPHIC_POINTS_32F) ? dataOf(item) : nullptr;
}

const kChar* kGraphicString32s_Data(const void* item)
{
    return recordOf(item, kGRAPHIC_STRING_32S, kGRAPHIC_STRING_32S) ? static_cast<const kChar*>(dataOf(item))
                                                                    : nullptr;
}

const kChar* kGraphicString32f_Data(const void* item)
{
    return recordOf(item, kGRAPHIC_STRING_32F, kGRAPHIC_STRING_32F) ? static_cast<const kChar*>(dataOf(item))
                                                                    : nullptr;
}

void* kGraphicImage32s_Data(const void* item)
{
    return recordOf(item, kGRAPHIC_IMAGE_32S, kGRAPHIC_IMAGE_32S) ? dataOf(item) : nullptr;
}

void* kGraphicImage32f_Data(const void* item)
{
    return recordOf(item, kGRAPHIC_IMAGE_32F, kGRAPHIC_IMAGE_32F) ? dataOf(item) : nullptr;
}

} // extern "C"
