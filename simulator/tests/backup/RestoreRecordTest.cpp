// The Restore's record as start-up reads it back from disk: what it writes reads back the same,
// and a record that is damaged, cut, or names a file it could not have made is refused whole.
#include "RestoreRecord.h"

#include "Crc32.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

RestoreRecord::File file(const std::string& target, const std::string& staged, const std::string& aside,
    RestoreContent placed = { true, 17, 0x89ABCDEF }, RestoreContent kept = {})
{
    return { target, staged, aside, placed, kept };
}

// A replaced file, a new one, and one of the longest names, empty.
RestoreRecord sample()
{
    RestoreRecord record;
    record.direction = RestoreRecord::kBack;
    record.files = {
        file("Settings.xml", "_restore.a1B2c3", "0", { true, 1ull << 40, 0xFFFFFFFF }, { true, 3, 1 }),
        file("Calibration.xml", "_restore.Zz9xY8", "1"),
        file(std::string(127, 'n'), "_restore.q00000", "4294967295", { true, 0, 0 }, { true, 0, 0 }),
    };
    return record;
}

bool sameRecord(const RestoreRecord& a, const RestoreRecord& b)
{
    if (a.direction != b.direction || a.version != b.version || a.files.size() != b.files.size())
        return false;
    for (size_t i = 0; i < a.files.size(); ++i) {
        if (a.files[i].target != b.files[i].target || a.files[i].staged != b.files[i].staged
            || a.files[i].aside != b.files[i].aside || a.files[i].placed != b.files[i].placed
            || a.files[i].kept != b.files[i].kept)
            return false;
    }
    return true;
}

// Where the first file's flags are in the sample's bytes.
size_t firstFlags()
{
    const RestoreRecord::File first = sample().files[0];
    return 16 + 6 + first.target.size() + first.staged.size() + first.aside.size();
}

// The record's bytes with the closing CRC-32 made right again, so a change inside reaches the
// checks past it.
std::vector<k8u> resealed(std::vector<k8u> bytes)
{
    bytes.resize(bytes.size() - 4);
    const k32u crc = Crc32(bytes.data(), bytes.size());
    const auto* at = reinterpret_cast<const k8u*>(&crc);
    bytes.insert(bytes.end(), at, at + 4);
    return bytes;
}

TEST(RestoreRecord, WhatIsWrittenReadsBackTheSameInEveryDirection)
{
    for (RestoreRecord::Direction direction :
        { RestoreRecord::kForward, RestoreRecord::kBack, RestoreRecord::kKept }) {
        RestoreRecord record = sample();
        record.direction = direction;
        const std::vector<k8u> bytes = RestoreRecord_Format(record);
        RestoreRecord read;
        ASSERT_EQ(kOK, RestoreRecord_Parse(bytes.data(), bytes.size(), read));
        EXPECT_TRUE(sameRecord(record, read));
    }
    RestoreRecord none;
    const std::vector<k8u> bytes = RestoreRecord_Format(none);
    RestoreRecord read = sample();
    ASSERT_EQ(kOK, RestoreRecord_Parse(bytes.data(), bytes.size(), read));
    EXPECT_TRUE(read.files.empty());
}

// The first Restores wrote records without contents, which a crash may have left on disk: they
// still read, in both their directions, their contents unknown.
TEST(RestoreRecord, ARecordOfTheFirstFormReadsWithItsContentsUnknown)
{
    for (RestoreRecord::Direction direction : { RestoreRecord::kForward, RestoreRecord::kBack }) {
        RestoreRecord first = sample();
        first.version = 1;
        first.direction = direction;
        for (RestoreRecord::File& file : first.files)
            file.placed = file.kept = {};
        const std::vector<k8u> bytes = RestoreRecord_Format(first);
        EXPECT_EQ(1u, bytes[4]);
        RestoreRecord read;
        ASSERT_EQ(kOK, RestoreRecord_Parse(bytes.data(), bytes.size(), read));
        EXPECT_TRUE(sameRecord(first, read));
        // Read as the second form, the same bytes are too short.
        std::vector<k8u> second = bytes;
        second[4] = 2;
        EXPECT_LT(RestoreRecord_Parse(second.data(), second.size(), read), 1);
    }
}

TEST(RestoreRecord, ADamagedOrCutRecordIsRefusedWhole)
{
    const std::vector<k8u> good = RestoreRecord_Format(sample());
    struct Case {
        std::string name;
        std::vector<k8u> bytes;
    };
    std::vector<Case> cases;
    for (size_t cut : { size_t(0), size_t(3), size_t(19), good.size() / 2, good.size() - 1 })
        cases.push_back(
            { "cut at " + std::to_string(cut), std::vector<k8u>(good.begin(), good.begin() + cut) });
    {
        std::vector<k8u> flipped = good;
        flipped[good.size() / 2] ^= 0x20;
        cases.push_back({ "a byte changed", flipped });
    }
    auto patched = [&](size_t at, k32u value) {
        std::vector<k8u> bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return resealed(bytes);
    };
    cases.push_back({ "another magic", patched(0, 0x4352416B) });
    cases.push_back({ "version 3", patched(4, 3) });
    cases.push_back({ "version 0", patched(4, 0) });
    cases.push_back({ "direction 0", patched(8, 0) });
    cases.push_back({ "direction 4", patched(8, 4) });
    {
        RestoreRecord first = sample();
        first.version = 1;
        for (RestoreRecord::File& file : first.files)
            file.placed = file.kept = {};
        first.direction = RestoreRecord::kKept;
        cases.push_back({ "files kept in a record of the first form", RestoreRecord_Format(first) });
    }
    cases.push_back({ "a flag of no meaning", patched(firstFlags(), 7) });
    // The second file's old file is not known, so its size must be zero.
    {
        RestoreRecord unknownKept = sample();
        unknownKept.files[1].kept.size = 5;
        cases.push_back({ "a size of what is not known", RestoreRecord_Format(unknownKept) });
        RestoreRecord unknownPlaced = sample();
        unknownPlaced.files[1].placed = { false, 0, 9 };
        cases.push_back({ "a CRC of what is not known", RestoreRecord_Format(unknownPlaced) });
    }
    cases.push_back({ "one file more than it holds", patched(12, 4) });
    cases.push_back({ "one file fewer than it holds", patched(12, 2) });
    cases.push_back({ "a count no bytes could hold", patched(12, 0xFFFFFFFF) });
    {
        std::vector<k8u> longer = good;
        longer.insert(longer.end() - 4, k8u(0));
        cases.push_back({ "a byte past the last file", resealed(longer) });
    }
    {
        // The first name's length made longer than the record.
        std::vector<k8u> bytes = good;
        const k16u length = 0xFFFF;
        std::memcpy(bytes.data() + 16, &length, 2);
        cases.push_back({ "a name longer than the record", resealed(bytes) });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRecord read = sample();
        read.direction = RestoreRecord::kForward;
        EXPECT_LT(RestoreRecord_Parse(c.bytes.data(), c.bytes.size(), read), 1);
        // Untouched on failure.
        EXPECT_EQ(RestoreRecord::kForward, read.direction);
    }
}

// Each name must be of the kind the Restore makes: a target inside the storage folder that a
// package could carry, a staged copy or an aside name of its own making, each named once.
TEST(RestoreRecord, ANameOfAnotherKindIsRefused)
{
    struct Case {
        const char* name;
        RestoreRecord::File file;
    };
    const std::vector<Case> cases = {
        { "parent folder as target", { "..", "_restore.abc123", "0" } },
        { "path as target", { "../Settings.xml", "_restore.abc123", "0" } },
        { "absolute path as target", { "/etc/passwd", "_restore.abc123", "0" } },
        { "backslash in target", { "sub\\Settings.xml", "_restore.abc123", "0" } },
        { "drive in target", { "C:Settings.xml", "_restore.abc123", "0" } },
        { "empty target", { "", "_restore.abc123", "0" } },
        { "target too long", { std::string(128, 'a'), "_restore.abc123", "0" } },
        { "NUL inside target", { std::string("Set\0tings.xml", 13), "_restore.abc123", "0" } },
        { "target of the Restore's own", { "_restore.abc123", "_restore.def456", "0" } },
        { "underscore target", { "_Settings.tmp", "_restore.abc123", "0" } },
        { "identity as target", { "ID.xml", "_restore.abc123", "0" } },
        { "staged copy not of its making", { "A.xml", "Settings.xml", "0" } },
        { "staged copy outside", { "A.xml", "../_restore.abc123", "0" } },
        { "staged copy with a path", { "A.xml", "_restore.a/b123", "0" } },
        { "staged copy without suffix", { "A.xml", "_restore.", "0" } },
        { "staged copy too long", { "A.xml", "_restore." + std::string(40, 'a'), "0" } },
        { "staged copy one short", { "A.xml", "_restore.abc12", "0" } },
        { "staged copy one long", { "A.xml", "_restore.abc1234", "0" } },
        { "a client's name", { "A.xml", "_restore.cfg", "0" } },
        { "aside name not a number", { "A.xml", "_restore.abc123", "record" } },
        { "aside name a path", { "A.xml", "_restore.abc123", "../0" } },
        { "aside name empty", { "A.xml", "_restore.abc123", "" } },
        { "aside name too long", { "A.xml", "_restore.abc123", "12345678901" } },
        { "target named twice", { "Settings.xml", "_restore.xyz789", "9" } },
        { "staged copy named twice", { "Other.xml", "_restore.a1B2c3", "9" } },
        { "aside name used twice", { "Other.xml", "_restore.xyz789", "0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRecord record = sample();
        record.files.push_back(c.file);
        const std::vector<k8u> bytes = RestoreRecord_Format(record);
        RestoreRecord read;
        EXPECT_LT(RestoreRecord_Parse(bytes.data(), bytes.size(), read), 1);
    }
}

} // namespace
