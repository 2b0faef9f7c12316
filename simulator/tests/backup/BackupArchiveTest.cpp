// The backup package over real files in temporary folders: what Backup takes, that a restore
// reproduces the storage folder byte for byte, and that every refused package leaves it untouched.
#include "BackupArchive.h"

#include "BackupTestSupport.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "StorageReplace.h"
#include "TestSupport.h"
#include "WireProtocol.h"

#include <corra/archive.h>
#include <corra/io.h>
#include <corra/xml.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace morlet_test;
namespace fs = std::filesystem;

namespace {

class BackupArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage_ = dir_.File("storage");
        fs::create_directories(storage_);
    }
    std::string Storage(const std::string& name) const { return storage_ + "/" + name; }

    TempDir dir_;
    std::string storage_;
};

TEST_F(BackupArchiveTest, BackupHoldsTheManifestAndEveryPlainFile)
{
    WriteFile(Storage("Settings.xml"), "<SensorGroups/>");
    WriteFile(Storage("_Settings.tmp"), "scratch");
    WriteFile(Storage("ID.XML"), "<Id/>");
    // Legal names here that a restore would read as another file, or refuse: left out.
    WriteFile(Storage("sub\\Settings.xml"), "<Other/>");
    WriteFile(Storage("C:Settings.xml"), "<Other/>");
    WriteFile(Storage(std::string(128, 'a')), "long");
    fs::create_directories(Storage("folder"));
    WriteFile(dir_.File("outside.txt"), "secret");
    fs::create_symlink(dir_.File("outside.txt"), Storage("link.txt"));

    std::vector<k8u> package;
    BackupReport report;
    ASSERT_EQ(kOK, BackupArchive_Backup(storage_.c_str(), package, BACKUP_PACKAGE_MAX, &report));
    // Only the names the package cannot carry are reported; the others are left out by design.
    std::sort(report.leftOut.begin(), report.leftOut.end());
    EXPECT_EQ(std::vector<std::string>({ "C:Settings.xml", std::string(128, 'a'), "sub\\Settings.xml" }),
        report.leftOut);
    EXPECT_EQ(1u, report.files);
    std::vector<Entry> entries = Entries(package);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("manifest.xml", entries[0].name);
    EXPECT_EQ("storage\\Settings.xml", entries[1].name);
    EXPECT_EQ("<SensorGroups/>", entries[1].data);

    kXml manifest = kNULL;
    ASSERT_EQ(kOK, kXml_FromText(&manifest, entries[0].data.c_str()));
    k32u version = 0;
    EXPECT_STREQ("Backup", kXml_ItemName(manifest, kXml_Root(manifest)));
    EXPECT_EQ(kOK, kXml_Attr32u(manifest, kXml_Root(manifest), "schemaVersion", &version));
    EXPECT_EQ(1u, version);
    kObject_Destroy(manifest);
}

TEST_F(BackupArchiveTest, AnEmptyFolderGivesOnlyTheManifest)
{
    std::vector<k8u> package;
    ASSERT_EQ(kOK, BackupArchive_Backup(storage_.c_str(), package, BACKUP_PACKAGE_MAX));
    std::vector<Entry> entries = Entries(package);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("manifest.xml", entries[0].name);
}

// Backup never makes a package that Restore would refuse: over the bound it fails with nothing,
// whether one file alone or the files together pass it; at the bound it succeeds.
TEST_F(BackupArchiveTest, PackageOverTheRestoreBoundIsRefused)
{
    WriteFile(Storage("a.bin"), std::string(3000, 'a'));
    std::vector<k8u> package;
    ASSERT_EQ(kOK, BackupArchive_Backup(storage_.c_str(), package, BACKUP_PACKAGE_MAX));
    const k64u oneFile = package.size();
    ASSERT_EQ(kOK, BackupArchive_Backup(storage_.c_str(), package, oneFile));
    EXPECT_EQ(oneFile, package.size());
    EXPECT_LT(BackupArchive_Backup(storage_.c_str(), package, oneFile - 1), 1);
    EXPECT_TRUE(package.empty());

    WriteFile(Storage("b.bin"), std::string(3000, 'b'));
    EXPECT_LT(BackupArchive_Backup(storage_.c_str(), package, oneFile + 1000), 1);
    EXPECT_TRUE(package.empty());
}

TEST_F(BackupArchiveTest, AMissingFolderFailsWithNoPackage)
{
    std::vector<k8u> package { 1, 2, 3 };
    EXPECT_LT(BackupArchive_Backup(Storage("missing").c_str(), package, BACKUP_PACKAGE_MAX), 1);
    EXPECT_TRUE(package.empty());
}

TEST_F(BackupArchiveTest, BackupThenRestoreReproducesTheFolderByteForByte)
{
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary.push_back(char(i * 7 + i / 256));
    WriteFile(Storage("Settings.xml"), "<SensorGroups><Group/></SensorGroups>\n");
    WriteFile(Storage("Calibration.xml"), "<SystemCalibration/>");
    WriteFile(Storage("empty.dat"), "");
    WriteFile(Storage("blob.bin"), binary);
    const auto original = Snapshot(storage_);

    std::vector<k8u> package;
    ASSERT_EQ(kOK, BackupArchive_Backup(storage_.c_str(), package, BACKUP_PACKAGE_MAX));

    // Into an empty folder, and over changed files in the original one.
    const std::string copy = dir_.File("copy");
    fs::create_directories(copy);
    ASSERT_EQ(kOK, BackupArchive_Restore(copy.c_str(), package.data(), package.size()));
    EXPECT_EQ(original, Snapshot(copy));

    WriteFile(Storage("Settings.xml"), "changed");
    WriteFile(Storage("blob.bin"), "short");
    ASSERT_EQ(kOK, BackupArchive_Restore(storage_.c_str(), package.data(), package.size()));
    EXPECT_EQ(original, Snapshot(storage_));
}

TEST_F(BackupArchiveTest, RestoreOnlyAddsAndReplacesAndKeepsTheIdentity)
{
    WriteFile(Storage("Notes.txt"), "stays");
    WriteFile(Storage("Id.xml"), "<Id>1000</Id>");
    const std::vector<k8u> package = Package({
        kManifest,
        { "storage\\Calibration.xml", "<SystemCalibration/>" },
        { "storage\\id.XML", "<Id>6666</Id>" },
        { "storage\\_hidden", "x" },
        { "config\\Other.xml", "ignored" },
        { "storage/Slash.xml", "ignored: another folder name" },
    });
    ASSERT_EQ(kOK, BackupArchive_Restore(storage_.c_str(), package.data(), package.size()));
    const std::map<std::string, std::string> expected {
        { "Calibration.xml", "file:<SystemCalibration/>" },
        { "Id.xml", "file:<Id>1000</Id>" },
        { "Notes.txt", "file:stays" },
    };
    EXPECT_EQ(expected, Snapshot(storage_));
}

TEST_F(BackupArchiveTest, ARefusedPackageLeavesTheFolderExactlyAsItWas)
{
    WriteFile(Storage("Settings.xml"), "<SensorGroups/>");
    WriteFile(Storage("Calibration.xml"), "old calibration");
    fs::create_directories(Storage("Folder.xml"));
    WriteFile(dir_.File("outside.xml"), "outside");
    fs::create_symlink(dir_.File("outside.xml"), Storage("Link.xml"));
    const auto before = Snapshot(storage_);

    const Entry good { "storage\\Settings.xml", "<SensorGroups><New/></SensorGroups>" };
    const Entry calibration { "storage\\Calibration.xml", "new calibration" };
    const std::vector<k8u> valid = Package({ kManifest, good, calibration });

    struct Case {
        const char* name;
        std::vector<k8u> package;
    };
    std::vector<Case> cases = {
        { "no manifest", Package({ good }) },
        { "manifest that does not parse", Package({ { "manifest.xml", "<Backup schemaVersion=" }, good }) },
        { "schemaVersion 2", Package({ { "manifest.xml", R"(<Backup schemaVersion="2"/>)" }, good }) },
        { "foreign manifest", Package({ { "manifest.xml", R"(<Restore schemaVersion="1"/>)" }, good }) },
        { "manifest without schemaVersion", Package({ { "manifest.xml", "<Backup/>" }, good }) },
        { "parent folder", Package({ kManifest, good, { "storage\\..", "x" } }) },
        { "path inside the name", Package({ kManifest, good, { "storage\\..\\..\\evil.xml", "x" } }) },
        { "slash inside the name", Package({ kManifest, good, { "storage\\sub/evil.xml", "x" } }) },
        { "drive inside the name", Package({ kManifest, good, { "storage\\C:evil.xml", "x" } }) },
        { "empty name", Package({ kManifest, good, { "storage\\", "x" } }) },
        { "name too long", Package({ kManifest, good, { "storage\\" + std::string(128, 'a'), "x" } }) },
        { "a folder in the way", Package({ kManifest, good, { "storage\\Folder.xml", "x" } }) },
        { "a link in the way", Package({ kManifest, good, { "storage\\Link.xml", "x" } }) },
        { "two entries for one file", Package({ kManifest, good, { "storage\\Settings.xml", "again" } }) },
        { "empty package", {} },
    };
    // Cut anywhere, the package is refused as a whole.
    for (size_t cut : { size_t(4), size_t(20), valid.size() / 2, valid.size() - 5, valid.size() - 1 })
        cases.push_back({ "truncated", std::vector<k8u>(valid.begin(), valid.begin() + cut) });
    // An entry that claims more bytes than the package holds.
    {
        std::vector<k8u> longer = valid;
        const std::string last = calibration.data;
        auto at = std::search(longer.begin(), longer.end(), last.begin(), last.end());
        ASSERT_NE(longer.end(), at);
        const k64u claimed = 1ull << 31;
        std::memcpy(&*(at - 8), &claimed, 8);
        cases.push_back({ "entry larger than the package", longer });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(BackupArchive_Restore(storage_.c_str(), c.package.data(), c.package.size()), 1);
        EXPECT_EQ(before, Snapshot(storage_));
    }
    EXPECT_EQ("outside", ReadFile(dir_.File("outside.xml")));

    // The same files in a sound package are written.
    ASSERT_EQ(kOK, BackupArchive_Restore(storage_.c_str(), valid.data(), valid.size()));
    EXPECT_EQ(good.data, ReadFile(Storage("Settings.xml")));
    EXPECT_EQ(calibration.data, ReadFile(Storage("Calibration.xml")));
}

// Replacing is all or none: when one file cannot be replaced (a folder stands where it goes, or
// any step up to the record's removal fails: keeping an old file aside, placing a new one, writing
// or syncing the record, any sync), the files already replaced get their old bytes back, a file that was new
// is removed again, and neither the staged copies nor the kept old files are left behind, wherever in the
// order the failure comes, with old files linked or moved aside.
TEST_F(BackupArchiveTest, ReplacingFilesIsAllOrNoneWhenOneCannotBeReplaced)
{
    StorageReplaceDefaults defaults;
    const std::vector<std::string> names { "A.xml", "New.xml", "B.xml", "C.xml" };
    std::vector<std::string> bytes;
    std::vector<StorageNewFile> files;
    for (const std::string& name : names)
        bytes.push_back("new " + name);
    for (size_t i = 0; i < names.size(); ++i)
        files.push_back({ names[i], bytes[i].data(), bytes[i].size() });
    auto reset = [&] {
        fs::remove_all(storage_);
        fs::create_directories(storage_);
        for (const std::string& name : names) {
            if (name != "New.xml")
                WriteFile(Storage(name), "old " + name);
        }
    };
    // The steps of a Restore that succeeds, up to the sync that makes it final.
    std::vector<std::string> steps;
    reset();
    StorageReplace_SetStepHook([&](const std::string& step) {
        steps.push_back(step);
        return true;
    });
    ASSERT_EQ(kOK, StorageReplace_All(storage_, files));
    steps.erase(std::find(steps.begin(), steps.end(), "drop record"), steps.end());
    ASSERT_GT(steps.size(), 2 * names.size());

    for (bool hardLinks : { true, false }) {
        StorageReplace_SetHardLinks(hardLinks);
        for (const std::string& failing : steps) {
            SCOPED_TRACE(failing + (hardLinks ? ", linked aside" : ", moved aside"));
            reset();
            const auto before = Snapshot(storage_);
            bool failed = false;
            // Only its first time: a step taken again to put things back succeeds.
            StorageReplace_SetStepHook([&](const std::string& step) {
                if (failed || step != failing)
                    return true;
                failed = true;
                return false;
            });
            EXPECT_LT(StorageReplace_All(storage_, files), 1);
            EXPECT_EQ(before, Snapshot(storage_));
        }
        for (const std::string& blocked : names) {
            SCOPED_TRACE("folder at " + blocked);
            reset();
            fs::remove(Storage(blocked));
            fs::create_directories(Storage(blocked));
            WriteFile(Storage(blocked) + "/inside", "inside");
            const auto before = Snapshot(storage_);
            StorageReplace_SetStepHook(nullptr);
            EXPECT_LT(StorageReplace_All(storage_, files), 1);
            EXPECT_EQ(before, Snapshot(storage_));
        }
    }
    StorageReplace_SetStepHook(nullptr);
    StorageReplace_SetHardLinks(true);
    // Nothing in the way: every file is new and nothing else is left.
    reset();
    ASSERT_EQ(kOK, StorageReplace_All(storage_, files));
    std::map<std::string, std::string> expected;
    for (const std::string& name : names)
        expected[name] = "file:new " + name;
    EXPECT_EQ(expected, Snapshot(storage_));
}

// The package as the client moves it: Backup's reply carries it, Restore's request brings it back.
TEST_F(BackupArchiveTest, TheControlProtocolCarriesThePackageBothWays)
{
    std::ofstream(dir_.File("Morlet.xml"))
        << "<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback><ResumeRestarts>0"
           "</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</"
           "IsQuorvel>"
           "<Modes><Mode><Name>Free</Name></Mode></Modes></Morlet>";
    WriteFile(Storage("Settings.xml"), "<SensorGroups/>");
    WriteFile(Storage("Calibration.xml"), "<SystemCalibration/>");
    const auto original = Snapshot(storage_);

    CSimEngine::Options options;
    options.programFolder = dir_.Path();
    CSimEngine engine(options);
    ServerManager control = nullptr;
    ASSERT_EQ(kOK, ServerManager_Construct(&control, &engine, nullptr, 0));
    k32u port = 0;
    ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(control), 5000000, &port));
    {
        RawClient client(port);
        Reply backup = client.Exchange(Request(kCmdBackup));
        ASSERT_EQ(1, backup.status);
        const uint64_t n = backup.U64(0);
        ASSERT_EQ(32 + n, backup.size);
        const std::vector<k8u> package(backup.body.begin() + 8, backup.body.end());
        EXPECT_EQ(3u, Entries(package).size());

        WriteFile(Storage("Settings.xml"), "damaged");
        Bytes request;
        request.U64(n).Raw(package.data(), package.size());
        Reply restore = client.Exchange(Request(kCmdRestore, request));
        EXPECT_EQ(24u, restore.size);
        EXPECT_EQ(1, restore.status);
        EXPECT_EQ(original, Snapshot(storage_));

        const std::vector<k8u> foreign = Package(
            { { "manifest.xml", R"(<Backup schemaVersion="2"/>)" }, { "storage\\Settings.xml", "x" } });
        Bytes refused;
        refused.U64(foreign.size()).Raw(foreign.data(), foreign.size());
        EXPECT_EQ(0, client.Exchange(Request(kCmdRestore, refused)).status);
        EXPECT_EQ(original, Snapshot(storage_));
    }
    ServerManager_Destroy(control);
}

} // namespace
