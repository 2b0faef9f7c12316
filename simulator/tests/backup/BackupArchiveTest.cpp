// The backup package over real files in temporary folders: what Backup takes, that a restore
// reproduces the storage folder byte for byte, and that every refused package leaves it untouched.
#include "BackupArchive.h"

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

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything in a folder: names with their kind and, for files, their bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries[name] = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            entries[name] = "folder";
        else
            entries[name] = "file:" + ReadFile(entry.path());
    }
    return entries;
}

struct Entry {
    std::string name;
    std::string data;
};

// A package built entry by entry, for packages Backup would never write.
std::vector<k8u> Package(const std::vector<Entry>& entries)
{
    kArchive archive = kNULL;
    EXPECT_EQ(kOK, kArchive_Construct(&archive));
    for (const Entry& entry : entries)
        EXPECT_EQ(kOK,
            kArchive_AddData(archive, entry.data.data(), entry.data.size(), entry.name.c_str(), nullptr));
    kMemory memory = kNULL;
    EXPECT_EQ(kOK, kMemory_Construct(&memory, nullptr, 64));
    EXPECT_EQ(kOK, kArchive_Write(archive, memory));
    const auto* bytes = static_cast<const k8u*>(kMemory_Data(memory));
    std::vector<k8u> package(bytes, bytes + kMemory_Length(memory));
    kObject_Destroy(memory);
    kObject_Destroy(archive);
    return package;
}

std::vector<Entry> Entries(const std::vector<k8u>& package)
{
    std::vector<Entry> entries;
    kArchive archive = kNULL;
    kMemory memory = kNULL;
    EXPECT_EQ(kOK, kArchive_Construct(&archive));
    EXPECT_EQ(kOK, kMemory_Construct(&memory, const_cast<k8u*>(package.data()), package.size()));
    EXPECT_EQ(kOK, kArchive_Read(archive, memory));
    for (kSize i = 0; i < kArchive_Count(archive); ++i) {
        const char* data = static_cast<const char*>(kArchive_FileData(archive, i));
        entries.push_back(
            { kArchive_FileName(archive, i), std::string(data, kArchive_FileSize(archive, i)) });
    }
    kObject_Destroy(memory);
    kObject_Destroy(archive);
    return entries;
}

const Entry kManifest { "manifest.xml", R"(<?xml version="1.0"?><Backup schemaVersion="1"/>)" };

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
    ASSERT_EQ(kOK, BackupArchive_Backup(storage_.c_str(), package, BACKUP_PACKAGE_MAX));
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

// Replacing is all or none: when one file cannot be put in place (a folder stands where it goes, or
// its staged copy is gone), the files already replaced get their old bytes back, a file that was
// new is removed again, and neither the staged copies nor the kept old files are left behind,
// wherever in the order the failure comes.
TEST_F(BackupArchiveTest, ReplacingFilesIsAllOrNoneWhenOneCannotBeReplaced)
{
    enum class Blocker { FolderInPlace, StagedCopyGone };
    const std::vector<std::string> names { "A.xml", "New.xml", "B.xml", "C.xml" };
    for (Blocker blocker : { Blocker::FolderInPlace, Blocker::StagedCopyGone }) {
        for (size_t blocked = 0; blocked < names.size(); ++blocked) {
            SCOPED_TRACE(std::to_string(int(blocker)) + " at " + names[blocked]);
            fs::remove_all(storage_);
            fs::create_directories(storage_);
            for (const std::string& name : names) {
                if (name != "New.xml")
                    WriteFile(Storage(name), "old " + name);
            }
            if (blocker == Blocker::FolderInPlace) {
                fs::remove(Storage(names[blocked]));
                fs::create_directories(Storage(names[blocked]));
                WriteFile(Storage(names[blocked]) + "/inside", "inside");
            }
            const auto before = Snapshot(storage_);
            std::vector<StagedFile> staged;
            for (size_t i = 0; i < names.size(); ++i) {
                StagedFile file { Storage("_staged" + std::to_string(i)), Storage(names[i]) };
                if (blocker != Blocker::StagedCopyGone || i != blocked)
                    WriteFile(file.temp, "new " + names[i]);
                staged.push_back(file);
            }
            EXPECT_LT(StorageReplace_All(storage_, staged), 1);
            EXPECT_EQ(before, Snapshot(storage_));
        }
    }
    // Nothing in the way: every file is new and nothing else is left.
    std::vector<StagedFile> staged;
    for (size_t i = 0; i < names.size(); ++i) {
        staged.push_back({ Storage("_staged" + std::to_string(i)), Storage(names[i] + ".2") });
        WriteFile(staged.back().temp, "new " + names[i]);
    }
    const auto before = Snapshot(storage_);
    ASSERT_EQ(kOK, StorageReplace_All(storage_, staged));
    auto after = Snapshot(storage_);
    for (const std::string& name : names) {
        EXPECT_EQ("file:new " + name, after[name + ".2"]);
        after.erase(name + ".2");
    }
    for (auto& [name, kind] : after)
        EXPECT_TRUE(before.count(name) && name[0] != '_') << name << " left behind";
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
