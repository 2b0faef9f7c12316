/*
 * Turns a RestoreRecord into checksummed bytes and back, and holds the rules for the names it may
 * contain. RestoreRecord_Format appends the fields through Writer and closes with a CRC.
 * RestoreRecord_Parse verifies that CRC before it takes the fields out through Reader in the same
 * order, so a change to the layout has to be made in both. Parse fills a local record and moves it
 * to the caller only after the last check.
 */
#include "RestoreRecord.h"

#include "Crc32.h"

#include <cstring>
#include <set>
#include <strings.h>

namespace {

// Stored low byte first this is 6B 52 53 54, which reads as "kRST" in the file.
constexpr k32u kRecordMagic = 0x5453526B; // "kRST"
constexpr k32u kFirstVersion = 1;
constexpr k32u kRecordVersion = 2;
constexpr size_t kHeaderSize = 16;
constexpr size_t kCrcSize = 4;
// A file's flags in version 2.
constexpr k32u kPlacedKnown = 1;
constexpr k32u kKeptKnown = 2;
// sizeof counts the terminating null, hence the 1 taken off: the template gives 6.
constexpr size_t kUniqueLength = sizeof(RESTORE_UNIQUE_TEMPLATE) - 1;

// Plain ASCII ranges, so the answer does not depend on the locale and a negative char is simply
// refused.
bool isAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// `prefix` followed by exactly the letters or digits that the system's unique names hold, as
// mkostemp and mkdtemp make them: a client's "_restore.cfg" is not one.
bool isMadeName(const std::string& name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    // The exact length keeps the two kinds apart: a staged name has 9 + 6 = 15 characters, an
    // aside folder's 13 + 6 = 19. A name such as "_restore.cfg", with 12, fails here before its
    // characters are looked at.
    if (name.size() != length + kUniqueLength || name.compare(0, length, prefix) != 0)
        return false;
    for (size_t i = length; i < name.size(); ++i) {
        if (!isAlphanumeric(name[i]))
            return false;
    }
    return true;
}

// Reads what the record holds, each count checked against the bytes left before it is used.
class Reader {
public:
    Reader(const k8u* data, size_t size)
        : at_(data)
        , left_(size)
    {
    }
    bool U16(k16u& value) { return raw(&value, sizeof(value)); }
    bool U32(k32u& value) { return raw(&value, sizeof(value)); }
    bool U64(k64u& value) { return raw(&value, sizeof(value)); }
    bool Name(std::string& name)
    {
        k16u length = 0;
        // The length is compared with what is left after its own two bytes are taken, so a name
        // can end exactly at the end of the data but not beyond it.
        if (!U16(length) || length > left_)
            return false;
        name.assign(reinterpret_cast<const char*>(at_), length);
        at_ += length;
        left_ -= length;
        return true;
    }
    size_t Left() const { return left_; }

private:
    bool raw(void* value, size_t size)
    {
        if (size > left_)
            return false;
        // Copied rather than read through a cast pointer, because names of any length leave the
        // following numbers unaligned. The bytes are taken in the machine's own order, as Writer
        // puts them.
        std::memcpy(value, at_, size);
        at_ += size;
        left_ -= size;
        return true;
    }
    const k8u* at_;
    size_t left_;
};

class Writer {
public:
    void U16(k16u value) { raw(&value, sizeof(value)); }
    void U32(k32u value) { raw(&value, sizeof(value)); }
    void U64(k64u value) { raw(&value, sizeof(value)); }
    void Name(const std::string& name)
    {
        U16(k16u(name.size()));
        raw(name.data(), name.size());
    }
    std::vector<k8u>& Bytes() { return bytes_; }

private:
    void raw(const void* data, size_t size)
    {
        const auto* from = static_cast<const k8u*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
    }
    std::vector<k8u> bytes_;
};

} // namespace

// Decides whether a record may name this file as one to replace. The identity file is matched
// without regard to case, so "ID.XML" is refused as well.
bool RestoreRecord_IsTargetName(const std::string& name)
{
    if (name.empty() || name.size() > kRestoreRecordMaxTarget || name == "." || name == "..")
        return false;
    // The Restore never writes names beginning with "_" (its own among them) or the identity.
    if (name[0] == '_' || strcasecmp(name.c_str(), "Id.xml") == 0)
        return false;
    // The explicit length of 4 makes the null character part of the set. A name with a null inside
    // would otherwise pass here and be cut short wherever it is used as a C string.
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

bool RestoreRecord_IsStagedName(const std::string& name)
{
    return isMadeName(name, RESTORE_STAGED_PREFIX);
}

bool RestoreRecord_IsAsideFolderName(const std::string& name)
{
    return isMadeName(name, RESTORE_ASIDE_PREFIX);
}

// Accepts one to ten digits and does not read them as a number: "7" and "007" both pass and are
// two different names.
bool RestoreRecord_IsAsideName(const std::string& name)
{
    if (name.empty() || name.size() > 10)
        return false;
    for (char c : name) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::vector<k8u> RestoreRecord_Format(const RestoreRecord& record)
{
    Writer writer;
    // Only version 1 selects the short form; a record with another version number is written as
    // version 2.
    const bool first = record.version == kFirstVersion;
    writer.U32(kRecordMagic);
    writer.U32(first ? kFirstVersion : kRecordVersion);
    writer.U32(record.direction);
    writer.U32(k32u(record.files.size()));
    for (const RestoreRecord::File& file : record.files) {
        writer.Name(file.target);
        writer.Name(file.staged);
        writer.Name(file.aside);
        if (first)
            continue;
        // A file that replaced an old one has flags 3, one that had nothing to replace has 1,
        // provided its new bytes are known.
        writer.U32((file.placed.known ? kPlacedKnown : 0) | (file.kept.known ? kKeptKnown : 0));
        writer.U64(file.placed.size);
        writer.U32(file.placed.crc);
        writer.U64(file.kept.size);
        writer.U32(file.kept.crc);
    }
    std::vector<k8u>& bytes = writer.Bytes();
    // The CRC is worked out before U32 appends it, so it covers everything from the magic to the
    // last file and not itself.
    writer.U32(Crc32(bytes.data(), bytes.size()));
    // `bytes` is a reference to the writer's member, so without the move the return would copy the
    // vector.
    return std::move(bytes);
}

kStatus RestoreRecord_Parse(const void* data, size_t size, RestoreRecord& record)
{
    // The smallest record is 16 + 4 = 20 bytes, one with no files. Checking this first keeps the
    // subtraction of the CRC's size below from wrapping.
    if (!data || size < kHeaderSize + kCrcSize || size > kRestoreRecordMaxSize)
        return kERROR_PARAMETER;
    const auto* bytes = static_cast<const k8u*>(data);
    k32u crc = 0;
    std::memcpy(&crc, bytes + size - kCrcSize, kCrcSize);
    // A matching checksum only shows that the bytes are as they were written, not that the values
    // make sense, so every field is still checked below.
    if (crc != Crc32(bytes, size - kCrcSize))
        return kERROR_PARAMETER;
    Reader reader(bytes, size - kCrcSize);
    k32u magic = 0;
    k32u version = 0;
    k32u direction = 0;
    k32u count = 0;
    if (!reader.U32(magic) || !reader.U32(version) || !reader.U32(direction) || !reader.U32(count))
        return kERROR_PARAMETER;
    if (magic != kRecordMagic || (version != kFirstVersion && version != kRecordVersion))
        return kERROR_PARAMETER;
    const bool first = version == kFirstVersion;
    // Direction 3 exists only from version 2 on, so a version 1 record that carries it is refused.
    if (direction != RestoreRecord::kForward && direction != RestoreRecord::kBack
        && (first || direction != RestoreRecord::kKept))
        return kERROR_PARAMETER;
    // Each file takes at least its three lengths and its contents: a count the bytes cannot hold
    // sizes nothing.
    if (count > kRestoreRecordMaxFiles || count > reader.Left() / (first ? 6 : 6 + 28))
        return kERROR_PARAMETER;
    RestoreRecord read;
    read.direction = RestoreRecord::Direction(direction);
    read.version = version;
    // The count is already bounded by the bytes at hand: a version 2 file takes at least 34, so
    // 100 bytes left allow no more than 2 files.
    read.files.resize(count);
    // Each kind of name needs only its own set. Targets and staged copies share a folder but
    // cannot meet, since a target never begins with "_" and a staged name always does.
    std::set<std::string> targets;
    std::set<std::string> staged;
    std::set<std::string> aside;
    for (RestoreRecord::File& file : read.files) {
        if (!reader.Name(file.target) || !reader.Name(file.staged) || !reader.Name(file.aside))
            return kERROR_PARAMETER;
        if (!first) {
            k32u flags = 0;
            if (!reader.U32(flags) || !reader.U64(file.placed.size) || !reader.U32(file.placed.crc)
                || !reader.U64(file.kept.size) || !reader.U32(file.kept.crc)
                || (flags & ~(kPlacedKnown | kKeptKnown)) != 0)
                return kERROR_PARAMETER;
            file.placed.known = (flags & kPlacedKnown) != 0;
            file.kept.known = (flags & kKeptKnown) != 0;
            // What is not known is zero, so a record reads back as the same bytes.
            if ((!file.placed.known && (file.placed.size || file.placed.crc))
                || (!file.kept.known && (file.kept.size || file.kept.crc)))
                return kERROR_PARAMETER;
        }
        // Reader accepts a name of length zero; it is refused here, as none of the three kinds may
        // be empty.
        if (!RestoreRecord_IsTargetName(file.target) || !RestoreRecord_IsStagedName(file.staged)
            || !RestoreRecord_IsAsideName(file.aside))
            return kERROR_PARAMETER;
        // One file named twice would have one copy stand for two.
        if (!targets.insert(file.target).second || !staged.insert(file.staged).second
            || !aside.insert(file.aside).second)
            return kERROR_PARAMETER;
    }
    // Bytes left between the last file and the CRC mean that the count and the contents disagree.
    if (reader.Left() != 0)
        return kERROR_PARAMETER;
    record = std::move(read);
    return kOK;
}
