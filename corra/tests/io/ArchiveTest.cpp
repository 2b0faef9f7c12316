// kArchive: exact size, self-delimiting reads, names and info kept, damage refused as a whole.
#include "IoTestSupport.h"

#include <cstring>

using namespace iotest;

namespace {

// Builds one three-entry package in memory, then reads it back intact, altered or cut short.
// makePackage supplies the bytes to each test, so the offsets and counts they use depend on the
// order in which it adds its entries. A test that alters bytes works on its own copy, and resealed
// recomputes the closing checksum when an edit has to get past it. Reads go through a memory
// stream or a file, and a positive status means success, so refusals are checked as zero or less.
const k8u kInfo[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

// An archive of a manifest and two files, written to memory.
Bytes makePackage(TempDir& dir)
{
    writeFile(dir.file("Settings.xml"), Bytes(300, 's'));
    Owned archive, memory;
    EXPECT_EQ(kArchive_Construct(archive.out()), kOK);
    const char manifest[] = "<Manifest/>";
    // The length comes from strlen, so the 11 characters are stored without their terminating NUL.
    // This entry must stay first: the tests patch its name length at offset 20 and its name at
    // offset 24.
    EXPECT_EQ(kArchive_AddData(archive, manifest, std::strlen(manifest), "manifest.xml", kInfo), kOK);
    EXPECT_EQ(kArchive_AddFile(archive, dir.file("Settings.xml").c_str(), "storage\\Settings.xml"), kOK);
    // An entry may be empty: a null pointer is accepted along with size 0, and the info may be
    // null too.
    EXPECT_EQ(kArchive_AddData(archive, nullptr, 0, "storage\\empty", nullptr), kOK);
    EXPECT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    EXPECT_EQ(kArchive_Write(archive, memory), kOK);
    // The size worked out from the entries must equal the number of bytes the write produced.
    EXPECT_EQ(kArchive_Size(archive), kMemory_Length(memory));
    const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
    // The bytes are copied into the result before `memory` goes out of scope, so the caller's
    // package doesn't depend on the stream.
    return Bytes(data, data + kMemory_Length(memory));
}

// The CRC-32 (IEEE) that closes an archive, for packages changed by hand.
void resealed(Bytes& package)
{
    k32u crc = 0xFFFFFFFFu;
    // The checksum covers everything but its own last four bytes. Writing the bound as i + 4 <
    // size avoids the unsigned wrap that size - 4 would give for a package shorter than four
    // bytes.
    for (size_t i = 0; i + 4 < package.size(); ++i) {
        crc ^= package[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc = ~crc;
    std::memcpy(package.data() + package.size() - 4, &crc, 4);
}

} // namespace

// Names are handed out as C strings: a NUL inside one, or two entries of one name, would let one
// entry stand for another.
TEST(Archive, RefusesNamesHoldingNulAndTwoEntriesOfOneName)
{
    TempDir dir;
    const Bytes good = makePackage(dir);
    Bytes nul = good;
    // Offset 20 holds the four-byte name length and the name starts at 24, so this overwrites
    // index 3, the 'i' of "manifest.xml". The length field still says 12.
    nul[20 + 4 + 3] = 0; // "man\0fest.xml"
    resealed(nul);
    Bytes twice;
    {
        Owned archive, memory;
        ASSERT_EQ(kArchive_Construct(archive.out()), kOK);
        ASSERT_EQ(kArchive_AddData(archive, "a", 1, "storage\\Settings.xml", nullptr), kOK);
        // Adding and writing a repeated name both succeed; the refusal comes when the package is
        // read. The archive writes this package itself, so its checksum needs no resealing.
        ASSERT_EQ(kArchive_AddData(archive, "b", 1, "storage\\Settings.xml", nullptr), kOK);
        ASSERT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
        ASSERT_EQ(kArchive_Write(archive, memory), kOK);
        const auto* data = static_cast<const k8u*>(kMemory_Data(memory));
        twice.assign(data, data + kMemory_Length(memory));
    }
    Bytes resealedGood = good;
    // The unchanged package is resealed as a control. If resealed computed a different checksum
    // from the reader's, this case would fail too, so the NUL case can't pass merely because of a
    // bad checksum.
    resealed(resealedGood);
    const std::pair<const char*, const Bytes*> cases[]
        = { { "sound", &resealedGood }, { "NUL in a name", &nul }, { "one name twice", &twice } };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Owned memory, archive;
        ASSERT_EQ(kMemory_Construct(memory.out(), const_cast<k8u*>(bytes->data()), bytes->size()), kOK);
        ASSERT_EQ(kArchive_Construct(archive.out()), kOK);
        // This compares addresses, not contents: only the entry pointing at resealedGood is
        // expected to load.
        const bool sound = bytes == &resealedGood;
        EXPECT_EQ(kArchive_Read(archive, memory) > 0, sound);
        EXPECT_EQ(kArchive_Count(archive), sound ? 3u : 0u);
    }
}

TEST(Archive, RoundTripKeepsNamesDataAndInfoAndStopsAtItsEnd)
{
    TempDir dir;
    Bytes bytes = makePackage(dir);
    const kSize size = bytes.size();
    bytes.insert(bytes.end(), { 't', 'r', 'a', 'i', 'l' }); // whatever follows is not read

    Owned memory, archive;
    ASSERT_EQ(kMemory_Construct(memory.out(), bytes.data(), bytes.size()), kOK);
    ASSERT_EQ(kArchive_Construct(archive.out()), kOK);
    ASSERT_EQ(kArchive_Read(archive, memory), kOK);
    // The position stops at the package's own size, five bytes before the end of the stream, so
    // other data can follow an archive in the same stream.
    EXPECT_EQ(kMemory_Position(memory), size);
    ASSERT_EQ(kArchive_Count(archive), 3u);
    EXPECT_STREQ(kArchive_FileName(archive, 0), "manifest.xml");
    // The 16 info bytes all differ, so a shifted or reordered copy would show up here.
    EXPECT_EQ(std::memcmp(kArchive_FileInfo(archive, 0), kInfo, 16), 0);
    EXPECT_EQ(
        std::string(static_cast<const char*>(kArchive_FileData(archive, 0)), kArchive_FileSize(archive, 0)),
        "<Manifest/>");
    EXPECT_STREQ(kArchive_FileName(archive, 1), "storage\\Settings.xml");
    EXPECT_EQ(kArchive_FileSize(archive, 1), 300u);
    EXPECT_EQ(static_cast<const k8u*>(kArchive_FileData(archive, 1))[299], 's');
    EXPECT_EQ(kArchive_FileSize(archive, 2), 0u);
    // Index 3 is one past the last entry. It yields size 0 and an empty name rather than a null
    // pointer.
    EXPECT_EQ(kArchive_FileSize(archive, 3), 0u);
    EXPECT_STREQ(kArchive_FileName(archive, 3), "");
    EXPECT_EQ(kArchive_Size(archive), size);
}

TEST(Archive, TruncatedOrDamagedPackagesAreRefusedAndLeaveItEmpty)
{
    TempDir dir;
    const Bytes good = makePackage(dir);
    std::vector<std::pair<std::string, Bytes>> cases;
    // The cuts run from nothing at all to just one byte short. The first name fills offsets 24 to
    // 35, so the cut at 40 ends four bytes after it.
    for (kSize cut : { kSize(0), kSize(10), kSize(40), good.size() / 2, good.size() - 1 })
        cases.emplace_back(
            "cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    Bytes flipped = good;
    // One bit changes and the checksum stays as it was, so the two no longer agree.
    flipped[good.size() / 2] ^= 0x40;
    cases.emplace_back("flipped data byte", flipped);
    Bytes magic = good;
    magic[0] = 'x';
    cases.emplace_back("bad magic", magic);
    Bytes huge = good;
    const k64u claimed = k64u(1) << 62;
    // The eight bytes at offset 12 hold the total size. A claim of 2^62 bytes has to fail cleanly,
    // not lead to an allocation of that size.
    std::memcpy(huge.data() + 12, &claimed, 8);
    cases.emplace_back("2^62 total", huge);
    Bytes longName = good;
    const k32u nameLength = 0x7FFFFFFF;
    std::memcpy(longName.data() + 20, &nameLength, 4);
    cases.emplace_back("name length beyond the archive", longName);

    for (auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Owned memory, archive;
        ASSERT_EQ(kMemory_Construct(memory.out(), bytes.data(), bytes.size()), kOK);
        ASSERT_EQ(kArchive_Construct(archive.out()), kOK);
        // An entry is put in beforehand so that the count of 0 below proves a failed read drops
        // earlier contents, not just that nothing was added.
        ASSERT_EQ(kArchive_AddData(archive, "x", 1, "previous", nullptr), kOK);
        EXPECT_LE(kArchive_Read(archive, memory), 0);
        EXPECT_EQ(kArchive_Count(archive), 0u);
    }
}

TEST(Archive, ThroughAFileAndRefusesUnreadableNames)
{
    TempDir dir;
    const Bytes bytes = makePackage(dir);
    writeFile(dir.file("backup.bin"), bytes);
    Owned file, archive;
    ASSERT_EQ(kFile_Construct(file.out(), dir.file("backup.bin").c_str(), kFILE_MODE_READ), kOK);
    ASSERT_EQ(kArchive_Construct(archive.out()), kOK);
    ASSERT_EQ(kArchive_Read(archive, file), kOK);
    // The file holds nothing but the package, so the position after the read equals the file's
    // length.
    EXPECT_EQ(kFile_Position(file), bytes.size());
    EXPECT_EQ(kArchive_Count(archive), 3u);

    // One character over the limit, so this is the shortest name that is too long.
    const std::string tooLong(kARCHIVE_MAX_NAME + 1, 'n');
    EXPECT_EQ(kArchive_AddData(archive, "x", 1, tooLong.c_str(), nullptr), kERROR_PARAMETER);
    EXPECT_LE(kArchive_AddFile(archive, dir.file("missing").c_str(), "m"), 0);
    // Neither failed add leaves a partial entry behind: the three entries that were read are still
    // the only ones.
    EXPECT_EQ(kArchive_Count(archive), 3u);
}
