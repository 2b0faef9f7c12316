// The Restore's record as start-up reads it back from disk: what it writes reads back the same,
// and a record that is damaged, cut, or names a file it could not have made is refused whole.
#include "Crc32.h"
#include "RestoreRecord.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

RestoreRecord sample()
{
    RestoreRecord record;
    record.direction = RestoreRecord::kBack;
    record.files = {
        { "Settings.xml", "_restore.a1B2c3", "0" },
        { "Calibration.xml", "_restore.Zz9xY8", "1" },
        { std::string(127, 'n'), "_restore.q", "4294967295" },
    };
    return record;
}

bool sameRecord(const RestoreRecord& a, const RestoreRecord& b)
{
    if (a.direction != b.direction || a.files.size() != b.files.size())
        return false;
    for (size_t i = 0; i < a.files.size(); ++i) {
        if (a.files[i].target != b.files[i].target || a.files[i].staged != b.files[i].staged
            || a.files[i].aside != b.files[i].aside)
            return false;
    }
    return true;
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

TEST(RestoreRecord, WhatIsWrittenReadsBackTheSameInBothDirections)
{
    for (RestoreRecord::Direction direction : { RestoreRecord::kForward, RestoreRecord::kBack }) {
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
    cases.push_back({ "version 2", patched(4, 2) });
    cases.push_back({ "direction 0", patched(8, 0) });
    cases.push_back({ "direction 3", patched(8, 3) });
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
        { "parent folder as target", { "..", "_restore.abc", "0" } },
        { "path as target", { "../Settings.xml", "_restore.abc", "0" } },
        { "absolute path as target", { "/etc/passwd", "_restore.abc", "0" } },
        { "backslash in target", { "sub\\Settings.xml", "_restore.abc", "0" } },
        { "drive in target", { "C:Settings.xml", "_restore.abc", "0" } },
        { "empty target", { "", "_restore.abc", "0" } },
        { "target too long", { std::string(128, 'a'), "_restore.abc", "0" } },
        { "NUL inside target", { std::string("Set\0tings.xml", 13), "_restore.abc", "0" } },
        { "target of the Restore's own", { "_restore.abc", "_restore.def", "0" } },
        { "underscore target", { "_Settings.tmp", "_restore.abc", "0" } },
        { "identity as target", { "ID.xml", "_restore.abc", "0" } },
        { "staged copy not of its making", { "A.xml", "Settings.xml", "0" } },
        { "staged copy outside", { "A.xml", "../_restore.abc", "0" } },
        { "staged copy with a path", { "A.xml", "_restore.a/b", "0" } },
        { "staged copy without suffix", { "A.xml", "_restore.", "0" } },
        { "staged copy too long", { "A.xml", "_restore." + std::string(40, 'a'), "0" } },
        { "aside name not a number", { "A.xml", "_restore.abc", "record" } },
        { "aside name a path", { "A.xml", "_restore.abc", "../0" } },
        { "aside name empty", { "A.xml", "_restore.abc", "" } },
        { "aside name too long", { "A.xml", "_restore.abc", "12345678901" } },
        { "target named twice", { "Settings.xml", "_restore.xyz", "9" } },
        { "staged copy named twice", { "Other.xml", "_restore.a1B2c3", "9" } },
        { "aside name used twice", { "Other.xml", "_restore.xyz", "0" } },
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
