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
    for (const char* name :
        { "_restore_notes.txt", "_restore.", "_restore-old.", "_restore.a-b", "_Settings.tmp" }) {
        WriteFile(storage_ + "/" + name, name);
        kept[name] = std::string("file:") + name;
    }
    fs::create_directories(storage_ + "/_restore.folder");
    kept["_restore.folder"] = "folder";
    EXPECT_EQ(kept, StartEngine());
    EXPECT_EQ("outside", ReadFile(dir_.File("outside.xml")));
}

// A record that cannot be read says nothing of where the copies are: the aside folder and every
// staged copy stay as they are, for someone to look at, and the files stay untouched.
TEST_F(RestoreCrashTest, ARecordThatCannotBeReadLeavesEveryCopyInPlace)
{
    const size_t at = indexOf(Steps(), "place B.xml");
    ResetToOld();
    ASSERT_EQ(kEnded, InChild([&] { Restore(); }, at));
    const Files before = Snapshot(storage_);
    std::string aside;
    for (const auto& [name, kind] : before) {
        if (name.rfind(RESTORE_ASIDE_PREFIX, 0) == 0)
            aside = storage_ + "/" + name;
    }
    ASSERT_FALSE(aside.empty());
    const std::string record = aside + "/" RESTORE_RECORD_NAME;
    std::string bytes = ReadFile(record);
    bytes[bytes.size() / 2] ^= 1;
    WriteFile(record, bytes);
    EXPECT_EQ(before, StartEngine());
    EXPECT_EQ(bytes, ReadFile(record));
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
