// A Restore whose process ends part-way (a crash, an out-of-memory kill, power loss), at every one
// of its steps, with the old files linked aside and with them moved aside as on file systems
// without hard links: the engine started on the folder afterwards, as the program starts it,
// leaves the storage folder wholly old or wholly new, with nothing of the Restore left behind.
// The process is a forked child that ends with _exit just before the chosen step.
//
// MORLET_CRASH_TABLE=1 prints each case as a row: step, path, folder afterwards.
#include "BackupArchive.h"
#include "BackupTestSupport.h"
#include "RestoreRecord.h"
#include "SimEngine.h"
#include "StorageReplace.h"
#include "TestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morlet_test;

namespace {

// The exit code of a child that was ended at its step.
constexpr int kEnded = 77;

using Files = std::map<std::string, std::string>;

// B's new bytes are shorter than its old ones, C is new, Keep.txt is not in the package.
const Files kOld {
    { "A.xml", "file:<old A/>" },
    { "B.xml", "file:<old B>longer than the new one</old B>" },
    { "Keep.txt", "file:stays" },
};
const Files kNew {
    { "A.xml", "file:<new A/>" },
    { "B.xml", "file:<new B/>" },
    { "C.xml", "file:<new C/>" },
    { "Keep.txt", "file:stays" },
};

const char* const kMorletXml
    = "<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback><ResumeRestarts>0"
      "</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>"
      "<Modes><Mode><Name>Free</Name></Mode></Modes></Morlet>";

const char* which(const Files& files)
{
    return files == kOld ? "old" : files == kNew ? "new" : "MIXED";
}

class RestoreCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir_.File("Morlet.xml"), kMorletXml);
        storage_ = dir_.File("storage");
        std::vector<Entry> entries { kManifest };
        for (const auto& [name, content] : kNew) {
            if (name != "Keep.txt")
                entries.push_back({ "storage\\" + name, content.substr(5) });
        }
        package_ = Package(entries);
        printTable_ = std::getenv("MORLET_CRASH_TABLE") != nullptr;
    }

    void ResetToOld()
    {
        fs::remove_all(storage_);
        fs::create_directories(storage_);
        for (const auto& [name, content] : kOld)
            WriteFile(storage_ + "/" + name, content.substr(5));
    }

    kStatus Restore() { return BackupArchive_Restore(storage_.c_str(), package_.data(), package_.size()); }

    // The steps a Restore of the package onto the old set makes, in order; `failing` names a step
    // made to fail.
    std::vector<std::string> Steps(const std::string& failing = {})
    {
        ResetToOld();
        std::vector<std::string> steps;
        StorageReplace_SetStepHook([&](const std::string& step) {
            steps.push_back(step);
            return step != failing;
        });
        Restore();
        StorageReplace_SetStepHook(nullptr);
        return steps;
    }

    // Runs `work` in a child process that ends just before its step number `endAt` (counted from
    // 0) and fails the step named `failing`. The child's exit code: kEnded when it was ended, 0
    // when `work` returned.
    static int InChild(const std::function<void()>& work, size_t endAt, const std::string& failing = {})
    {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            size_t count = 0;
            StorageReplace_SetStepHook([&](const std::string& step) {
                if (count++ == endAt)
                    ::_exit(kEnded);
                return step != failing;
            });
            work();
            ::_exit(0);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts the engine on the program folder as the program does, and takes the storage folder
    // as it stands once the engine is up.
    Files StartEngine()
    {
        CSimEngine::Options options;
        options.programFolder = dir_.Path();
        options.consumerPort = 0;
        Files files;
        {
            CSimEngine engine(options);
            files = Snapshot(storage_);
        }
        return files;
    }

    // The aside folder a Restore left, or "" when there is none.
    std::string AsideFolder() const
    {
        for (const auto& [name, kind] : Snapshot(storage_)) {
            if (name.rfind(RESTORE_ASIDE_PREFIX, 0) == 0 && kind == "folder")
                return storage_ + "/" + name;
        }
        return {};
    }

    // What a client writes through the control link: each of `names` anew, a new file taking the
    // name as WriteFile does. Returns `files` with them as written.
    Files WriteSince(Files files, const std::vector<std::string>& names) const
    {
        for (const std::string& name : names) {
            const std::string path = storage_ + "/" + name;
            WriteFile(path + ".new", "written since: " + name);
            fs::rename(path + ".new", path);
            files[name] = "file:written since: " + name;
        }
        return files;
    }

    // Puts the old files back and runs a Restore that ends, as its process would, just before
    // `step`.
    void StopRestoreBefore(const std::string& step);

    // Starts the engine: the storage folder is `expected` beside the aside folder, which keeps one
    // old copy of `oldName`.
    void ExpectStartUpKeeps(const Files& expected, const std::string& oldName)
    {
        Files after = StartEngine();
        const std::string aside = AsideFolder();
        ASSERT_FALSE(aside.empty());
        after.erase(fs::path(aside).filename().string());
        EXPECT_EQ(expected, after);
        size_t old = 0;
        for (const auto& [name, kind] : Snapshot(aside))
            old += kind == kOld.at(oldName) ? 1 : 0;
        EXPECT_EQ(1u, old);
    }

    RestoreRecord RecordOnDisk() const
    {
        const std::string bytes = ReadFile(AsideFolder() + "/" RESTORE_RECORD_NAME);
        RestoreRecord record;
        EXPECT_EQ(kOK, RestoreRecord_Parse(bytes.data(), bytes.size(), record));
        return record;
    }

    void Row(size_t index, const std::string& step, bool hardLinks, const Files& after) const
    {
        if (printTable_)
            std::printf("| %2zu | %-26s | %-6s | %s |\n", index, step.c_str(), hardLinks ? "link" : "move",
                which(after));
    }

    StorageReplaceDefaults defaults_;
    // Every case syncs files and folders dozens of times.
    TempDir dir_ { TempDir::kInMemory };
    std::string storage_;
    std::vector<k8u> package_;
    bool printTable_ = false;
};

size_t indexOf(const std::vector<std::string>& steps, const std::string& step)
{
    return size_t(std::find(steps.begin(), steps.end(), step) - steps.begin());
}

// Whether `what` is a step strictly between the steps numbered `from` and `to`.
bool between(const std::vector<std::string>& steps, size_t from, size_t to, const std::string& what)
{
    for (size_t k = from + 1; k < to && k < steps.size(); ++k) {
        if (steps[k] == what)
            return true;
    }
    return false;
}

// The last step before the step numbered `before` that begins with one of `prefixes`.
size_t lastChange(const std::vector<std::string>& steps, size_t before, std::vector<std::string> prefixes)
{
    size_t last = 0;
    for (size_t k = 0; k < before && k < steps.size(); ++k) {
        for (const std::string& prefix : prefixes) {
            if (steps[k].rfind(prefix, 0) == 0)
                last = k;
        }
    }
    return last;
}

// What reaches the disk before what relies on it, in a Restore that succeeds and in one taken back:
// each staged copy, and the folder with its name, before the record is written; a record before it
// is taken, and taken before a file is replaced; the folder after the last file is placed or put
// back and before the record is dropped; the aside folder after the record is dropped and before
// any copy goes.
TEST_F(RestoreCrashTest, EachSyncComesBeforeWhatReliesOnIt)
{
    for (const std::string failing : { "", "place B.xml" }) {
        SCOPED_TRACE(failing.empty() ? "finished" : "taken back");
        const std::vector<std::string> steps = Steps(failing);
        const size_t written = indexOf(steps, "write record");
        ASSERT_LT(written, steps.size());
        for (const std::string name : { "A.xml", "B.xml", "C.xml" })
            EXPECT_TRUE(between(steps, indexOf(steps, "stage " + name), written, "sync staged " + name))
                << name;
        EXPECT_TRUE(between(steps, indexOf(steps, "make aside folder"), written, "sync folder"));
        std::vector<std::pair<std::string, std::string>> records { { "record", "keep aside A.xml" } };
        if (!failing.empty())
            records.push_back({ "mark back", "take back A.xml" });
        for (const auto& [what, next] : records) {
            SCOPED_TRACE(what);
            const size_t taken = indexOf(steps, "take " + what);
            ASSERT_LT(taken, steps.size());
            EXPECT_TRUE(between(steps, indexOf(steps, "write " + what), taken, "sync " + what));
            EXPECT_TRUE(between(steps, taken, indexOf(steps, next), "sync aside"));
            EXPECT_TRUE(between(steps, taken, indexOf(steps, next), "sync folder"));
        }
        const size_t dropped = indexOf(steps, "drop record");
        ASSERT_LT(dropped, steps.size());
        EXPECT_TRUE(between(steps, lastChange(steps, dropped, { "place ", "take back ", "put back " }),
            dropped, "sync folder"));
        size_t firstDrop = dropped + 1;
        while (firstDrop < steps.size() && steps[firstDrop].rfind("drop ", 0) != 0)
            ++firstDrop;
        EXPECT_EQ(failing.empty() ? "drop old A.xml" : "drop staged A.xml",
            firstDrop < steps.size() ? steps[firstDrop] : "");
        EXPECT_TRUE(between(steps, dropped, firstDrop, "sync aside"));
    }
}

// Until the record is on disk the Restore is taken back; from then on, every file being staged,
// it is finished.
TEST_F(RestoreCrashTest, ARestoreEndedAtAnyStepIsWhollyOldOrWhollyNewAfterStartUp)
{
    for (bool hardLinks : { true, false }) {
        StorageReplace_SetHardLinks(hardLinks);
        const std::vector<std::string> steps = Steps();
        const size_t recorded = indexOf(steps, "take record");
        ASSERT_LT(recorded, steps.size());
        ASSERT_LT(recorded, indexOf(steps, "keep aside A.xml"));
        for (size_t k = 0; k <= steps.size(); ++k) {
            const std::string step = k < steps.size() ? steps[k] : "(none: the Restore ends)";
            SCOPED_TRACE(step + (hardLinks ? ", linked aside" : ", moved aside"));
            ResetToOld();
            ASSERT_EQ(k < steps.size() ? kEnded : 0, InChild([&] { Restore(); }, k));
            // Ended between keeping A aside and placing it: only a link keeps A where it was.
            if (step == "place A.xml") {
                EXPECT_EQ(hardLinks ? 1u : 0u, Snapshot(storage_).count("A.xml"));
            }
            const Files after = StartEngine();
            EXPECT_EQ(k > recorded ? kNew : kOld, after);
            Row(k, step, hardLinks, after);
        }
    }
}

// What ends a run part-way in this process: thrown by the step hook, it leaves the folder as the
// end of the process would (nothing on the way out touches the folder; the lock goes with the
// descriptor, as it goes with a process).
struct Ended { };

// Runs `work` and ends it just before its step number `endAt`, failing the step named `failing`;
// true when it was ended.
bool EndedAt(const std::function<void()>& work, size_t endAt, const std::string& failing = {})
{
    size_t count = 0;
    StorageReplace_SetStepHook([&](const std::string& step) {
        if (count++ == endAt)
            throw Ended();
        return step != failing;
    });
    bool ended = false;
    try {
        work();
    } catch (const Ended&) {
        ended = true;
    }
    StorageReplace_SetStepHook(nullptr);
    return ended;
}

void RestoreCrashTest::StopRestoreBefore(const std::string& step)
{
    const size_t at = indexOf(Steps(), step);
    ResetToOld();
    ASSERT_TRUE(EndedAt([&] { Restore(); }, at));
}

// The recovery ends part-way too, at each of its own steps, after a Restore ended at each of its
// steps (going forward, or taken back after a step failed): the next recovery still leaves the
// folder wholly old or wholly new, the same as the first would have. (Ended in this process, as
// there are several hundred cases; the cases with a process of their own show that ending one at
// a step leaves what the start-up expects.)
TEST_F(RestoreCrashTest, ARecoveryEndedAtAnyStepIsRecoveredByTheNext)
{
    for (const std::string failing : { "", "place B.xml" }) {
        for (bool hardLinks : { true, false }) {
            StorageReplace_SetHardLinks(hardLinks);
            const std::vector<std::string> steps = Steps(failing);
            const size_t recorded = indexOf(steps, "take record");
            const size_t marked = indexOf(steps, "take mark back");
            for (size_t k = 0; k < steps.size(); ++k) {
                const bool isNew = k > recorded && !(k > marked && marked < steps.size());
                bool recoveryEnded = true;
                for (size_t j = 0; recoveryEnded; ++j) {
                    SCOPED_TRACE(steps[k] + ", then recovery step " + std::to_string(j)
                        + (hardLinks ? ", linked aside" : ", moved aside")
                        + (failing.empty() ? "" : ", failing ") + failing);
                    ResetToOld();
                    ASSERT_TRUE(EndedAt([&] { Restore(); }, k, failing));
                    recoveryEnded = EndedAt([&] { StorageReplace_Recover(storage_); }, j);
                    ASSERT_EQ(kOK, StorageReplace_Recover(storage_));
                    EXPECT_EQ(isNew ? kNew : kOld, Snapshot(storage_));
                }
            }
        }
    }
}

// A Restore that failed is being taken back when its process ends: once the record says so, the
// start-up takes it back too; before, the record still names a whole new set and it is finished.
TEST_F(RestoreCrashTest, ARestoreEndedWhileTakenBackIsWhollyOldOrWhollyNewAfterStartUp)
{
    const std::string failing = "place B.xml";
    for (bool hardLinks : { true, false }) {
        StorageReplace_SetHardLinks(hardLinks);
        const std::vector<std::string> steps = Steps(failing);
        const size_t failed = indexOf(steps, failing);
        const size_t marked = indexOf(steps, "take mark back");
        ASSERT_LT(failed, marked);
        ASSERT_LT(marked, steps.size());
        for (size_t k = failed + 1; k <= steps.size(); ++k) {
            const std::string step = k < steps.size() ? steps[k] : "(none: the Restore fails)";
            SCOPED_TRACE(step + (hardLinks ? ", linked aside" : ", moved aside"));
            ResetToOld();
            ASSERT_EQ(k < steps.size() ? kEnded : 0, InChild([&] { Restore(); }, k, failing));
            const Files after = StartEngine();
            EXPECT_EQ(k > marked ? kOld : kNew, after);
            Row(k, "failed " + failing + "; " + step, hardLinks, after);
        }
    }
}

// What a Restore may leave without a record goes at start-up: staged copies and aside folders,
// and a file or link that took one of their names. Nothing else goes, nothing a link points to is
// touched, and the old set stays.
TEST_F(RestoreCrashTest, StartUpRemovesWhatNoRecordNamesAndNothingElse)
{
    ResetToOld();
    WriteFile(dir_.File("outside.xml"), "outside");
    WriteFile(storage_ + "/_restore.a1B2c3", "staged, never placed");
    fs::create_symlink(dir_.File("outside.xml"), storage_ + "/_restore.link00");
    fs::create_directories(storage_ + "/_restore-old.q1w2e3");
    WriteFile(storage_ + "/_restore-old.q1w2e3/0", "an old copy no record names");
    WriteFile(storage_ + "/_restore-old.q1w2e3/" RESTORE_RECORD_NEW_NAME, "a record never taken");
    WriteFile(storage_ + "/_restore-old.file00", "a file under an aside folder's name");
    Files kept = kOld;
    // A client's or a user's names that only look like the Restore's: it makes six letters or
    // digits after each prefix, never fewer or more.
    for (const char* name : { "_restore_notes.txt", "_restore.", "_restore-old.", "_restore.a-b",
             "_Settings.tmp", "_restore.cfg", "_restore.a1b2c3d", "_restore-old.a1b2c3d" }) {
        WriteFile(storage_ + "/" + name, name);
        kept[name] = std::string("file:") + name;
    }
    fs::create_directories(storage_ + "/_restore.folder");
    kept["_restore.folder"] = "folder";
    fs::create_directories(storage_ + "/_restore-old.2024");
    WriteFile(storage_ + "/_restore-old.2024/0", "a user's notes");
    kept["_restore-old.2024"] = "folder";
    EXPECT_EQ(kept, StartEngine());
    EXPECT_EQ("outside", ReadFile(dir_.File("outside.xml")));
    EXPECT_EQ("a user's notes", ReadFile(storage_ + "/_restore-old.2024/0"));
}

// A record that cannot be read says nothing of where the copies are: the aside folder and every
// staged copy stay as they are, for someone to look at, and the files stay untouched.
TEST_F(RestoreCrashTest, ARecordThatCannotBeReadLeavesEveryCopyInPlace)
{
    const size_t at = indexOf(Steps(), "place B.xml");
    ResetToOld();
    ASSERT_EQ(kEnded, InChild([&] { Restore(); }, at));
    const Files before = Snapshot(storage_);
    const std::string aside = AsideFolder();
    ASSERT_FALSE(aside.empty());
    const std::string record = aside + "/" RESTORE_RECORD_NAME;
    std::string bytes = ReadFile(record);
    bytes[bytes.size() / 2] ^= 1;
    WriteFile(record, bytes);
    EXPECT_EQ(before, StartEngine());
    EXPECT_EQ(bytes, ReadFile(record));
}

// A recovery finds a Restore stopped going forward, and the same renames fail at two start-ups:
// B's new file cannot be placed and its old file cannot be put back. Each start-up has the record
// say "back" on disk before it takes anything back, so the second goes on taking it back and the
// third, with nothing failing, leaves the old set: no old file is lost and no name goes missing.
TEST_F(RestoreCrashTest, ARecoveryThatFailsTwiceLosesNoFile)
{
    for (bool hardLinks : { true, false }) {
        SCOPED_TRACE(hardLinks ? "linked aside" : "moved aside");
        StorageReplace_SetHardLinks(hardLinks);
        ASSERT_NO_FATAL_FAILURE(StopRestoreBefore("place B.xml"));
        for (int startUp = 0; startUp < 2; ++startUp) {
            size_t takenBack = 0;
            StorageReplace_SetStepHook([&](const std::string& step) {
                if (step.rfind("take back ", 0) == 0 || step.rfind("put back ", 0) == 0) {
                    ++takenBack;
                    EXPECT_EQ(RestoreRecord::kBack, RecordOnDisk().direction) << step;
                }
                return step != "place B.xml" && step != "put back B.xml";
            });
            EXPECT_NE(kOK, StorageReplace_Recover(storage_));
            StorageReplace_SetStepHook(nullptr);
            EXPECT_GT(takenBack, 0u);
        }
        EXPECT_EQ(kOK, StorageReplace_Recover(storage_));
        EXPECT_EQ(kOld, Snapshot(storage_));
    }
}

// A Restore ended at any step once its record is on disk, then a start-up that cannot place C: it
// takes the Restore back, old files it had yet to keep aside among them, and the next start-up
// leaves the old set; or, C placed already, the start-up finishes the Restore.
TEST_F(RestoreCrashTest, ARecoveryThatCannotPlaceAFileTakesBackWhereverTheRestoreEnded)
{
    for (bool hardLinks : { true, false }) {
        StorageReplace_SetHardLinks(hardLinks);
        const std::vector<std::string> steps = Steps();
        for (size_t k = indexOf(steps, "take record") + 1; k < indexOf(steps, "drop record"); ++k) {
            SCOPED_TRACE(steps[k] + (hardLinks ? ", linked aside" : ", moved aside"));
            ResetToOld();
            ASSERT_TRUE(EndedAt([&] { Restore(); }, k));
            bool triedC = false;
            StorageReplace_SetStepHook([&](const std::string& step) {
                triedC = triedC || step == "place C.xml";
                return step != "place C.xml";
            });
            StorageReplace_Recover(storage_);
            StorageReplace_SetStepHook(nullptr);
            EXPECT_EQ(kOK, StorageReplace_Recover(storage_));
            EXPECT_EQ(triedC ? kOld : kNew, Snapshot(storage_));
        }
    }
}

// A take-back is done and its record is being dropped when the power goes, and the file system
// keeps the staged copies' removal but not the record's: the record names staged copies that are
// gone, and the files at their names are the old ones put back. Start-up leaves those alone.
TEST_F(RestoreCrashTest, ARecordThatOutlivesItsStagedCopiesLeavesTheOldFiles)
{
    const std::string failing = "place B.xml";
    for (bool hardLinks : { true, false }) {
        SCOPED_TRACE(hardLinks ? "linked aside" : "moved aside");
        StorageReplace_SetHardLinks(hardLinks);
        const size_t at = indexOf(Steps(failing), "drop record");
        ResetToOld();
        ASSERT_TRUE(EndedAt([&] { Restore(); }, at, failing));
        size_t staged = 0;
        for (const auto& [name, kind] : Snapshot(storage_)) {
            if (name.rfind(RESTORE_STAGED_PREFIX, 0) == 0)
                staged += fs::remove(storage_ + "/" + name) ? 1 : 0;
        }
        ASSERT_EQ(3u, staged);
        EXPECT_EQ(kOld, StartEngine());
    }
}

// A Restore fails and is taken back, but A's old file cannot be put back, so A's name is empty;
// then a client writes A, B and C anew. No start-up replaces or removes a file written since,
// whether A's put-back fails again or not, and A's old file stays aside.
TEST_F(RestoreCrashTest, AFileWrittenAfterAFailedPutBackIsKept)
{
    for (bool hardLinks : { true, false }) {
        for (bool failsAgain : { true, false }) {
            SCOPED_TRACE(std::string(hardLinks ? "linked aside" : "moved aside")
                + (failsAgain ? ", put-back fails again" : ""));
            StorageReplace_SetHardLinks(hardLinks);
            ResetToOld();
            bool placeFailed = false;
            StorageReplace_SetStepHook([&](const std::string& step) {
                if (step == "place C.xml" && !placeFailed) {
                    placeFailed = true;
                    return false;
                }
                return step != "put back A.xml";
            });
            EXPECT_NE(kOK, Restore());
            ASSERT_EQ(0u, Snapshot(storage_).count("A.xml"));
            const Files written = WriteSince(kOld, { "A.xml", "B.xml", "C.xml" });
            StorageReplace_SetStepHook(
                [&](const std::string& step) { return !failsAgain || step != "put back A.xml"; });
            StorageReplace_Recover(storage_);
            StorageReplace_SetStepHook(nullptr);
            for (int startUp = 0; startUp < 2; ++startUp)
                ASSERT_NO_FATAL_FAILURE(ExpectStartUpKeeps(written, "A.xml")) << "start-up " << startUp;
        }
    }
}

// A Restore stopped going forward whose record could not be marked for taking back stays that way
// while the program runs, and a client may write files of the package meanwhile: the start-up that
// finishes it places no new file over one written since, and keeps the old file aside.
TEST_F(RestoreCrashTest, AFileWrittenBeforeARestoreIsFinishedIsKept)
{
    for (bool hardLinks : { true, false }) {
        SCOPED_TRACE(hardLinks ? "linked aside" : "moved aside");
        StorageReplace_SetHardLinks(hardLinks);
        ASSERT_NO_FATAL_FAILURE(StopRestoreBefore("place B.xml"));
        const Files written = WriteSince(kNew, { "B.xml", "C.xml" });
        ASSERT_NO_FATAL_FAILURE(ExpectStartUpKeeps(written, "B.xml"));
    }
}

// A folder whose lock a Restore holds is left alone by a recovery (a second simulator started on
// it, or the folder chosen again while a Restore runs): the Restore's staged copies stay.
TEST_F(RestoreCrashTest, RecoveryLeavesAFolderARestoreHoldsAlone)
{
    ResetToOld();
    WriteFile(storage_ + "/_restore.a1b2c3", "being staged");
    const int held = ::open(storage_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, ::flock(held, LOCK_EX));
    EXPECT_EQ(kERROR_BUSY, StorageReplace_Recover(storage_));
    EXPECT_EQ("being staged", ReadFile(storage_ + "/_restore.a1b2c3"));
    EXPECT_EQ(kERROR_BUSY, Restore());
    ::close(held);
    EXPECT_EQ(kOK, StorageReplace_Recover(storage_));
    EXPECT_EQ(kOld, Snapshot(storage_));
}

} // namespace
