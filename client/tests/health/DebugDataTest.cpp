// The debug-data file: downloads over the health link of a fake server, the archive read
// back with minizip's reader, and a failure at each step keeping what was there.
#include "CManagementServer.h"
#include "DebugDataArchive.h"
#include "WireProtocol.h"
#include "ZipReader.h"
#include "link/FakeServer.h"
#include "link/LinkTestSupport.h"

#include <corra/values.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kHealthLog = kHealthCmdDownloadHealthLog;
constexpr std::uint64_t kDumps = kHealthCmdDownloadDumps;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fails the step numbered `failAt` (0 Open, then OpenEntry, Write, CloseEntry per entry, Close).
class FailingWriter : public ZipWriter {
public:
    // A `failAt` of -1 matches no step, because `step_` starts at 0 and only grows; such a writer
    // does all the work and just counts it.
    explicit FailingWriter(int failAt)
        : failAt_(failAt)
    {
    }
    // `Step()` stands first in the `&&`, so the step is counted even when it is the failing one,
    // and the base class is then not called. `OpenEntry`, `Write` and `CloseEntry` do the same.
    bool Open(const std::string& path) override { return Step() && ZipWriter::Open(path); }
    bool OpenEntry(const std::string& name) override { return Step() && ZipWriter::OpenEntry(name); }
    bool Write(const void* data, unsigned size) override { return Step() && ZipWriter::Write(data, size); }
    bool CloseEntry() override { return Step() && ZipWriter::CloseEntry(); }
    bool Close() override
    {
        // The base `Close` runs even when this step is chosen to fail, unlike in the other
        // overrides; the failure shows only in the return value.
        const bool ok = Step();
        return ZipWriter::Close() && ok;
    }
    int Steps() const { return step_; }

private:
    // Compares the number of the current step, then advances it. With `failAt_` 2, steps 0 and 1
    // pass, step 2 fails and step 3 would pass again.
    bool Step() { return step_++ != failAt_; }
    int failAt_;
    int step_ = 0;
};

class DebugDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side apart; `remove_all` then
        // clears what an earlier process with the same id may have left.
        folder_ = fs::path(testing::TempDir()) / ("debug_data_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "tmp");
        fs::create_directories(folder_ / "out");
        const char* previous = std::getenv("TMPDIR");
        // Copied before `setenv`, which may invalidate the pointer `getenv` gave. An unset and an
        // empty variable both end up as "", and `TearDown` unsets `TMPDIR` for either.
        previousTmp_ = previous ? previous : "";
        ::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
        target_ = folder_ / "out" / "debug.dat";
        // The unnamed stream is destroyed at the end of the statement, so the text is in the file
        // before the test goes on.
        std::ofstream(target_) << "earlier file";

        // The handler reads `log_` and `logStatus_` when a request comes in, so a test may still
        // change them after `SetUp`.
        server_.On(kHealthLog, [this](const fake::Request&) {
            return fake::Reply(
                kHealthLog, logStatus_, Cat({ U64(log_.size()), fake::Bytes(log_.begin(), log_.end()) }));
        });
        server_.On(kDumps, [this](const fake::Request&) {
            return fake::Reply(
                kDumps, 1, Cat({ U64(dumps_.size()), fake::Bytes(dumps_.begin(), dumps_.end()) }));
        });
        CManagementServer::Options options;
        options.port = server_.Port();
        options.commandTimeout_us = 500'000;
        link_ = std::make_unique<CManagementServer>(kIpAddress_Ipv4(kLoopback), options);
    }
    void TearDown() override
    {
        // The link goes first, while the server is still there to talk to and before the folders
        // are removed.
        link_.reset();
        if (previousTmp_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previousTmp_.c_str(), 1);
        fs::remove_all(folder_);
    }
    // Counts the direct entries of the folder, subfolders included. The tests use it to show that
    // no temporary file stays behind.
    size_t Files(const fs::path& folder) const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fake::FakeServer server_;
    std::unique_ptr<CManagementServer> link_;
    fs::path folder_;
    fs::path target_;
    std::string previousTmp_;
    std::string log_ = "health log \x01\x02 bytes";
    // 70,003 bytes, enough for the archive code to need two writes; the step count in the failure
    // test depends on this length.
    std::string dumps_ = std::string(70'000, 'd') + "end";
    // 1 accepts the health log download, 0 refuses it.
    std::int64_t logStatus_ = 1;
};

} // namespace

TEST_F(DebugDataTest, ArchiveHoldsBothPayloadsInOrderAndReplacesTheFile)
{
    ASSERT_TRUE(SaveDebugData(*link_, target_.string()));
    const auto entries = ReadZipArchive(target_.string());
    // An assertion that ends the test, because the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "healthlog.bin");
    EXPECT_EQ(entries[0].bytes, log_);
    EXPECT_EQ(entries[1].name, "dumps.bin");
    EXPECT_EQ(entries[1].bytes, dumps_);
    EXPECT_EQ(entries[0].method, static_cast<unsigned long>(Z_DEFLATED));
    EXPECT_EQ(entries[1].method, static_cast<unsigned long>(Z_DEFLATED));
    EXPECT_EQ(Files(folder_ / "tmp"), 0u);
    // The replaced `debug.dat` is the one file here, so nothing was left beside it either.
    EXPECT_EQ(Files(folder_ / "out"), 1u);
}

TEST_F(DebugDataTest, FailureAtAnyStepKeepsTheTargetAndLeavesNothing)
{
    // Steps: Open, OpenEntry, Write, CloseEntry (health log), OpenEntry, Write x2, CloseEntry
    // (dumps of 70,003 bytes go in two writes), Close.
    FailingWriter counting(-1);
    // The trial run writes to a second name, so the target still holds "earlier file" for the
    // loop. Its archive is removed afterwards because the loop expects a single file in `out`.
    ASSERT_TRUE(SaveDebugData(*link_, (folder_ / "out" / "counted.dat").string(), counting));
    fs::remove(folder_ / "out" / "counted.dat");
    const int steps = counting.Steps();
    // 1 for Open, 3 for the health log, 4 for the dumps and 1 for Close. If the archive code
    // splits its writes differently, this number changes while the loop still covers each step.
    EXPECT_EQ(steps, 9);
    for (int failAt = 0; failAt < steps; ++failAt) {
        FailingWriter writer(failAt);
        EXPECT_FALSE(SaveDebugData(*link_, target_.string(), writer)) << failAt;
        EXPECT_EQ(ReadFile(target_), "earlier file") << failAt;
        EXPECT_EQ(Files(folder_ / "out"), 1u) << failAt;
        EXPECT_EQ(Files(folder_ / "tmp"), 0u) << failAt;
    }
}

TEST_F(DebugDataTest, AnyNameTheFolderTakesIsSavedAndAReplacedFileKeepsItsPermissions)
{
    // The umask belongs to the whole process, so it is fixed here for a known result (0666 less
    // 022 is 0644) and put back at the end.
    const mode_t previousMask = ::umask(022);
    const auto permissions = [](const fs::path& path) {
        struct stat status { };
        // A failed `stat` gives 0, which equals none of the modes expected below.
        return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0u;
    };
    // 250 characters: a temporary name made by adding to it would not fit the folder.
    const fs::path longName = folder_ / "out" / (std::string(246, 'n') + ".dat");
    EXPECT_TRUE(SaveDebugData(*link_, longName.string()));
    EXPECT_EQ(ReadZipArchive(longName.string()).size(), 2u);
    EXPECT_EQ(permissions(longName), 0644u) << "a new file: 0666 less the umask";
    // 0640, 0664 and 0600 differ from the 0644 a new file would get, so they show that the mode
    // was taken from the replaced file. 0664 even has the group write bit that the umask clears.
    for (mode_t mode : { 0644, 0640, 0664, 0600 }) {
        ::chmod(target_.c_str(), mode);
        EXPECT_TRUE(SaveDebugData(*link_, target_.string())) << std::oct << mode;
        EXPECT_EQ(ReadZipArchive(target_.string()).size(), 2u) << std::oct << mode;
        EXPECT_EQ(permissions(target_), mode) << std::oct << mode;
    }
    // The file with the long name and `debug.dat`.
    EXPECT_EQ(Files(folder_ / "out"), 2u);
    EXPECT_EQ(Files(folder_ / "tmp"), 0u);
    ::umask(previousMask);
}

TEST_F(DebugDataTest, RefusedDownloadKeepsTheTarget)
{
    logStatus_ = 0;
    EXPECT_FALSE(SaveDebugData(*link_, target_.string()));
    EXPECT_EQ(ReadFile(target_), "earlier file");
    EXPECT_EQ(Files(folder_ / "out"), 1u);
    EXPECT_EQ(Files(folder_ / "tmp"), 0u);
    // The health log is asked for first, and its refusal ends the save before the dumps are
    // requested.
    EXPECT_EQ(server_.Count(kDumps), 0u);
}

TEST_F(DebugDataTest, UnwritableTargetFolderFails)
{
    // `SetUp` does not create `missing`, so there is no folder to put the file in.
    EXPECT_FALSE(SaveDebugData(*link_, (folder_ / "missing" / "debug.dat").string()));
    EXPECT_EQ(Files(folder_ / "tmp"), 0u);
}
