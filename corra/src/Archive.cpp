// kArchive: the simulator's backup package (the form is described in corra/archive.h).
#include "File.h"
#include "SeekableStream.h"

#include <algorithm>
#include <array>
#include <corra/archive.h>
#include <corra/io.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace corra {

namespace {

// Held as a number and written as raw memory, so on a little-endian machine the stream begins with
// the bytes 6B 41 52 43.
constexpr k32u kArchiveMagic = 0x4352416B; // "kARC"
constexpr k32u kArchiveVersion = 1;
// Magic, version, entry count and total size: 20 bytes, packed in that order.
constexpr k64u kHeaderSize = 4 + 4 + 4 + 8;
// What an entry costs before its name and data: a 4-byte name length, the info block and an 8-byte
// data length. Archive::read also uses it as the least size an entry can have.
constexpr k64u kEntryFixedSize = 4 + kARCHIVE_INFO_SIZE + 8;
constexpr k64u kCrcSize = 4;
// Entry data grows in steps from here as bytes arrive, so a claimed size costs nothing until sent.
constexpr kSize kReadStep = 1 << 20;

// Table-driven CRC-32 in the reflected form (low bit first), one table step per byte.
struct Crc32 {
    std::array<k32u, 256> table {};
    Crc32()
    {
        for (k32u i = 0; i < 256; ++i) {
            k32u c = i;
            // Divides one byte value bit by bit. For i = 128, seven shifts bring c to 1, and the
            // eighth finds the low bit set and gives table[128] = 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    // Continues from an earlier result. Because the inversion on entry undoes the one on exit,
    // update(update(0, a), b) equals the checksum of a and b joined. Start with 0; a size of 0
    // returns crc unchanged.
    k32u update(k32u crc, const void* data, kSize size) const
    {
        const auto* p = static_cast<const k8u*>(data);
        crc = ~crc;
        for (kSize i = 0; i < size; ++i)
            crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
        return ~crc;
    }
};

const Crc32& crcTable()
{
    // Built on the first call; C++ makes this initialisation happen once even when threads race to
    // it.
    static const Crc32 table;
    return table;
}

} // namespace

// Holds the entries in memory, in the order they were added or read. The size that add() checks,
// write() puts in the header and read() relies on counts the header, every entry and the closing
// checksum.
class Archive : public Object {
public:
    struct Entry {
        std::string name;
        std::array<k8u, kARCHIVE_INFO_SIZE> info {};
        std::vector<k8u> data;
    };

    Archive()
        : Object(kTYPE_ARCHIVE)
    {
    }

    // Exact number of bytes write() produces. An empty archive takes 24: 20 of header and 4 of
    // checksum.
    k64u size() const
    {
        k64u total = kHeaderSize + kCrcSize;
        for (const Entry& e : entries)
            total += kEntryFixedSize + e.name.size() + e.data.size();
        return total;
    }

    // Takes the entry over only when name length, entry count and resulting total are all within
    // limits; otherwise the archive is unchanged.
    kStatus add(Entry&& entry)
    {
        if (entry.name.size() > kARCHIVE_MAX_NAME || entries.size() >= kARCHIVE_MAX_ENTRIES)
            return kERROR_PARAMETER;
        if (size() + kEntryFixedSize + entry.name.size() + entry.data.size() > kARCHIVE_MAX_SIZE)
            return kERROR_PARAMETER;
        entries.push_back(std::move(entry));
        return kOK;
    }

    kStatus write(Stream* stream) const;
    kStatus read(kObject streamHandle, Stream* stream);

    std::vector<Entry> entries;
};

namespace {

class Writer {
public:
    explicit Writer(Stream* stream)
        : stream_(stream)
    {
    }
    // Everything written passes through here, so the checksum covers the header as well as the
    // entries.
    kStatus put(const void* data, kSize size)
    {
        crc_ = crcTable().update(crc_, data, size);
        return size ? stream_->write(data, size) : kOK;
    }
    // Writes the value's own bytes, so its type fixes the field width. Callers cast sizes first:
    // an uncast kSize name length would take 8 bytes on a 64-bit system where the reader expects
    // 4.
    template <class T> kStatus scalar(T value) { return put(&value, sizeof(T)); }
    k32u crc() const { return crc_; }

private:
    Stream* stream_;
    k32u crc_ = 0;
};

// Reads exactly the declared archive; every length is checked against what the header says is left.
class Reader {
public:
    Reader(Stream* stream, k64u left, k32u crc)
        : stream_(stream)
        , left_(left)
        , crc_(crc)
    {
    }
    // Refuses a request beyond the declared body before touching the stream, so a wrong length
    // cannot consume the checksum or data that follows. Only bytes that arrived are checksummed
    // and deducted.
    kStatus get(void* out, kSize size)
    {
        if (size > left_)
            return kERROR_STREAM;
        const kStatus status = size ? stream_->read(out, size) : kOK;
        if (status <= 0)
            return status;
        crc_ = crcTable().update(crc_, out, size);
        left_ -= size;
        return kOK;
    }
    template <class T> kStatus scalar(T& value) { return get(&value, sizeof(T)); }
    // Reads `size` bytes into `data`, growing it only as bytes arrive.
    kStatus bytes(std::vector<k8u>& data, k64u size)
    {
        if (size > left_)
            return kERROR_STREAM;
        kSize have = 0;
        const auto total = static_cast<kSize>(size);
        while (have < total) {
            // The first step is at most 1 MiB and each later one at most doubles what has arrived:
            // 5 MiB is read up to 1, 2, 4 and then 5 MiB.
            const kSize next = std::min(total, std::max(have * 2, kReadStep));
            data.resize(next);
            const kStatus status = get(data.data() + have, next - have);
            if (status <= 0)
                return status;
            have = next;
        }
        return kOK;
    }
    k64u left() const { return left_; }
    k32u crc() const { return crc_; }

private:
    Stream* stream_;
    k64u left_;
    k32u crc_;
};

} // namespace

kStatus Archive::write(Stream* stream) const
{
    // The header carries the total, so it is computed before the first byte goes out.
    const k64u total = size();
    if (total > kARCHIVE_MAX_SIZE)
        return kERROR_PARAMETER;
    Writer out(stream);
    kStatus status = out.scalar(kArchiveMagic);
    if (status > 0)
        status = out.scalar(kArchiveVersion);
    if (status > 0)
        status = out.scalar(static_cast<k32u>(entries.size()));
    if (status > 0)
        status = out.scalar(total);
    // The first failure stays in status and turns all later steps into no-ops. Field order must
    // match Archive::read: name length, name, info, data length, data.
    for (const Entry& e : entries) {
        if (status > 0)
            status = out.scalar(static_cast<k32u>(e.name.size()));
        if (status > 0)
            status = out.put(e.name.data(), e.name.size());
        if (status > 0)
            status = out.put(e.info.data(), e.info.size());
        if (status > 0)
            status = out.scalar(static_cast<k64u>(e.data.size()));
        if (status > 0)
            status = out.put(e.data.data(), e.data.size());
    }
    if (status > 0)
        status = out.scalar(out.crc());
    if (status > 0)
        status = stream->flush();
    return status;
}

// Parses into a local list and swaps it in only after the checksum matches, so this method leaves
// the entries as they were on failure; kArchive_Read is what empties them beforehand.
kStatus Archive::read(kObject streamHandle, Stream* stream)
{
    k8u header[kHeaderSize];
    kStatus status = stream->read(header, sizeof(header));
    if (status <= 0)
        return status;
    k32u magic, version, count;
    k64u total;
    // Copied out field by field because the header is packed: the 8-byte total sits at offset 12,
    // where a struct would normally have padding.
    std::memcpy(&magic, header, 4);
    std::memcpy(&version, header + 4, 4);
    std::memcpy(&count, header + 8, 4);
    std::memcpy(&total, header + 12, 8);
    if (magic != kArchiveMagic)
        return kERROR_STREAM;
    if (version != kArchiveVersion)
        return kERROR_VERSION;
    // The lower bound must hold before the subtraction below, which would otherwise wrap to a huge
    // unsigned body.
    if (total < kHeaderSize + kCrcSize || total > kARCHIVE_MAX_SIZE || count > kARCHIVE_MAX_ENTRIES)
        return kERROR_STREAM;
    const k64u body = total - kHeaderSize - kCrcSize;
    // Each entry needs at least its fixed part, so this keeps the reserve() below in proportion to
    // the declared body.
    if (count > body / kEntryFixedSize)
        return kERROR_STREAM;
    if (SeekableStream* seekable = asSeekable(streamHandle);
        seekable && seekable->remaining() < body + kCrcSize)
        return kERROR_STREAM; // truncated: known before anything is allocated

    // Seeded with the header's checksum, as the writer counted those bytes too. The limit leaves
    // out the stored checksum.
    Reader in(stream, body, crcTable().update(0, header, sizeof(header)));
    std::vector<Entry> read;
    std::set<std::string> names; // no two entries of one name
    try {
        read.reserve(count);
        for (k32u i = 0; i < count; ++i) {
            Entry e;
            k32u nameLength = 0;
            if ((status = in.scalar(nameLength)) <= 0)
                return status;
            // Both limits are tested before the resize, so a false length allocates nothing.
            if (nameLength > kARCHIVE_MAX_NAME || nameLength > in.left())
                return kERROR_STREAM;
            e.name.resize(nameLength);
            if ((status = in.get(e.name.data(), nameLength)) <= 0)
                return status;
            // Names are handed out as C strings: one holding a NUL would read as another name.
            if (std::memchr(e.name.data(), 0, nameLength) != nullptr || !names.insert(e.name).second)
                return kERROR_STREAM;
            if ((status = in.get(e.info.data(), e.info.size())) <= 0)
                return status;
            k64u dataSize = 0;
            if ((status = in.scalar(dataSize)) <= 0)
                return status;
            if ((status = in.bytes(e.data, dataSize)) <= 0)
                return status;
            read.push_back(std::move(e));
        }
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
    // Bytes left in the body belong to no entry, so count and total disagree.
    if (in.left() != 0)
        return kERROR_STREAM;
    k32u stored = 0;
    // Read straight from the stream: going through the Reader would exceed its limit and alter the
    // value being compared.
    if ((status = stream->read(&stored, sizeof(stored))) <= 0)
        return status;
    if (stored != in.crc())
        return kERROR_STREAM;
    entries.swap(read);
    return kOK;
}

} // namespace corra

using namespace corra;

namespace {

Archive* asArchive(kObject handle)
{
    return as<Archive>(handle, kTYPE_ARCHIVE);
}

// Gives null for a bad handle or an index past the end. The pointer goes into the vector, so it
// and whatever the accessors below take from it hold only until the archive is next changed.
const Archive::Entry* entryAt(kArchive archive, kSize index)
{
    Archive* a = asArchive(archive);
    return (a && index < a->entries.size()) ? &a->entries[index] : nullptr;
}

} // namespace

extern "C" {

kStatus kArchive_Construct(kArchive* archive)
{
    return construct<Archive>(archive);
}

kStatus kArchive_AddData(kArchive archive, const void* data, k64u size, const kChar* name, const void* info)
{
    Archive* a = asArchive(archive);
    if (!a)
        return archive ? kERROR_TYPE : kERROR_HANDLE;
    // Null data is accepted for an empty entry. The size is checked before the copy is allocated.
    if (!name || (size && !data) || size > kARCHIVE_MAX_SIZE)
        return kERROR_PARAMETER;
    try {
        Archive::Entry e;
        e.name = name;
        // Must point to kARCHIVE_INFO_SIZE readable bytes; with null the block stays all zero.
        if (info)
            std::memcpy(e.info.data(), info, e.info.size());
        const auto* bytes = static_cast<const k8u*>(data);
        e.data.assign(bytes, bytes + size);
        return a->add(std::move(e));
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

// Stores the file's whole content under `name`, not under its path, with an all-zero info block.
kStatus kArchive_AddFile(kArchive archive, const kChar* path, const kChar* name)
{
    Archive* a = asArchive(archive);
    if (!a)
        return archive ? kERROR_TYPE : kERROR_HANDLE;
    if (!name)
        return kERROR_PARAMETER;
    File file;
    kStatus status = file.open(path, kFILE_MODE_READ);
    if (status <= 0)
        return status;
    const k64u length = file.length();
    if (length > kARCHIVE_MAX_SIZE)
        return kERROR_PARAMETER;
    try {
        Archive::Entry e;
        e.name = name;
        e.data.resize(static_cast<kSize>(length));
        if ((status = file.read(e.data.data(), e.data.size())) <= 0)
            return status;
        return a->add(std::move(e));
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kSize kArchive_Count(kArchive archive)
{
    Archive* a = asArchive(archive);
    return a ? a->entries.size() : 0;
}

const kChar* kArchive_FileName(kArchive archive, kSize index)
{
    const Archive::Entry* e = entryAt(archive, index);
    return e ? e->name.c_str() : "";
}

k64u kArchive_FileSize(kArchive archive, kSize index)
{
    const Archive::Entry* e = entryAt(archive, index);
    return e ? e->data.size() : 0;
}

// An empty entry may also give null; compare the index with kArchive_Count to tell it from a
// missing one.
const void* kArchive_FileData(kArchive archive, kSize index)
{
    const Archive::Entry* e = entryAt(archive, index);
    return e ? e->data.data() : nullptr;
}

const void* kArchive_FileInfo(kArchive archive, kSize index)
{
    const Archive::Entry* e = entryAt(archive, index);
    return e ? e->info.data() : nullptr;
}

// Gives 0 only for a bad handle, since even an empty archive has a size.
k64u kArchive_Size(kArchive archive)
{
    Archive* a = asArchive(archive);
    return a ? a->size() : 0;
}

kStatus kArchive_Write(kArchive archive, kStream stream)
{
    Archive* a = asArchive(archive);
    if (!a)
        return archive ? kERROR_TYPE : kERROR_HANDLE;
    Stream* s = asStream(stream);
    return s ? a->write(s) : kERROR_HANDLE;
}

kStatus kArchive_Read(kArchive archive, kStream stream)
{
    Archive* a = asArchive(archive);
    if (!a)
        return archive ? kERROR_TYPE : kERROR_HANDLE;
    Stream* s = asStream(stream);
    // Tested before the clear, so a bad stream handle leaves the present entries in place.
    if (!s)
        return kERROR_HANDLE;
    a->entries.clear(); // a failed read leaves the archive empty
    return a->read(stream, s);
}

kStatus kArchive_Clear(kArchive archive)
{
    Archive* a = asArchive(archive);
    if (!a)
        return archive ? kERROR_TYPE : kERROR_HANDLE;
    a->entries.clear();
    return kOK;
}

} // extern "C"
