// What the simulator's log window tells of the storage folder, with the real dialog, engine and
// control server: the files a Backup leaves out and their count, and a Restore whose old file
// could not be put back, until the next start-up takes it back.
#include "BackupArchive.h"
#include "CMorletDlg.h"
#include "MorletDlgTestSupport.h"
#include "SimEngine.h"
#include "StorageReplace.h"
#include "TestSupport.h"
#include "WireProtocol.h"
#include "backup/BackupTestSupport.h"
#include "kInfoLog.h"

#include <QApplication>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>

using namespace morlet_test;

namespace {

const char* const kMorletXml
    = "<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback><ResumeRestarts>0"
      "</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>"
      "<Modes><Mode><Name>Free</Name></Mode></Modes></Morlet>";

class MorletDlgStorageLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(folder_.File("Morlet.xml"), kMorletXml);
        fs::create_directories(storage_);
    }
    void TearDown() override { dialog_.reset(); }

    // Starts the program's dialog on the folder, as the program starts.
    void Start()
    {
        dialog_.reset();
        dialog_ = std::make_unique<CMorletDlg>(DialogOptionsIn(folder_.Path()));
        dialog_->show();
        ASSERT_EQ(kOK,
            CommandServer_WaitReady(
                ServerManager_CommandServer(dialog_->ControlServer()), 5000000, &controlPort_));
    }

    // The log window's lines so far.
    std::vector<std::string> Lines()
    {
        QCoreApplication::processEvents();
        std::vector<std::string> lines;
        QTreeWidget* rows = dialog_->findChild<kInfoLog*>(QStringLiteral("infoLog"))->List();
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            lines.push_back(rows->topLevelItem(i)->text(2).toStdString());
        return lines;
    }
    // Waits for a line that holds `text`; the number of lines that do.
    size_t WaitLine(const std::string& text)
    {
        size_t found = 0;
        WaitFor([&] {
            found = 0;
            for (const std::string& line : Lines())
                found += line.find(text) != std::string::npos ? 1 : 0;
            return found > 0;
        });
        return found;
    }

    // A package that brings new A.xml and B.xml, over a storage folder that holds old ones.
    void PrepareRestoreOverOldFiles(std::vector<k8u>& package)
    {
        const std::string source = folder_.File("source");
        fs::create_directories(source);
        WriteFile(source + "/A.xml", "<new A/>");
        WriteFile(source + "/B.xml", "<new B/>");
        ASSERT_EQ(kOK, BackupArchive_Backup(source.c_str(), package, BACKUP_PACKAGE_MAX));
        WriteFile(storage_ + "/A.xml", "<old A/>");
        WriteFile(storage_ + "/B.xml", "<old B/>");
    }
    // B cannot be placed once, so the Restore is taken back; then A's old file cannot be put back.
    void FailPlacingBAndPuttingBackA()
    {
        placeFailed_ = false;
        StorageReplace_SetStepHook([this](const std::string& step) {
            if (step == "place B.xml" && !placeFailed_.exchange(true))
                return false;
            return step != "put back A.xml";
        });
    }
    static Bytes RestoreRequest(const std::vector<k8u>& package)
    {
        Bytes request;
        request.U64(package.size()).Raw(package.data(), package.size());
        return request;
    }
    // The name of the folder that keeps the old files a Restore could not put back; empty if none.
    std::string AsideFolderName()
    {
        std::string aside;
        for (const auto& [name, kind] : Snapshot(storage_)) {
            if (name.rfind("_restore-old.", 0) == 0)
                aside = name;
        }
        return aside;
    }

    StorageReplaceDefaults defaults_;
    TempDir folder_;
    const std::string storage_ = folder_.File("storage");
    std::unique_ptr<CMorletDlg> dialog_;
    k32u controlPort_ = 0;
    std::atomic<bool> placeFailed_ { false };
};

// Files whose names the package cannot carry stay out of it, as before, but each is named in the
// log window, and the line that reports the Backup counts them; files left out by design (the
// identity, names beginning with "_") are not reported.
TEST_F(MorletDlgStorageLogTest, ABackupNamesEveryFileItLeavesOutAndCountsThem)
{
    WriteFile(storage_ + "/Settings.xml", "<SensorGroups/>");
    WriteFile(storage_ + "/Id.xml", "<Id/>");
    WriteFile(storage_ + "/_scratch.tmp", "scratch");
    ASSERT_NO_FATAL_FAILURE(Start());
    RawClient client(controlPort_);
    ASSERT_EQ(1, client.Exchange(Request(kCmdBackup)).status);
    EXPECT_EQ(1u, WaitLine("Backup of 1 files made."));

    const std::string longName(128, 'n');
    const std::vector<std::string> leftOut { "C:Calibration.xml", "sub\\Settings.xml", longName };
    for (const std::string& name : leftOut)
        WriteFile(storage_ + "/" + name, "left out");
    const Reply backup = client.Exchange(Request(kCmdBackup));
    ASSERT_EQ(1, backup.status);
    EXPECT_EQ(2u, Entries(std::vector<k8u>(backup.body.begin() + 8, backup.body.end())).size());
    EXPECT_EQ(1u, WaitLine("Backup of 1 files made; 3 files left out."));
    for (const std::string& name : leftOut)
        EXPECT_EQ(1u, WaitLine("\"" + name + "\" is left out")) << name;
    for (const std::string& line : Lines()) {
        EXPECT_EQ(std::string::npos, line.find("_scratch.tmp")) << line;
        EXPECT_EQ(std::string::npos, line.find("Id.xml")) << line;
    }
}

// A Restore fails part-way and one old file cannot be put back: the log window names the file and
// where its old bytes are kept, and the next start-up puts it back, so the folder is as before.
TEST_F(MorletDlgStorageLogTest, APutBackThatFailsNamesTheFileAndWhereItIsKept)
{
    std::vector<k8u> package;
    ASSERT_NO_FATAL_FAILURE(PrepareRestoreOverOldFiles(package));
    const auto before = Snapshot(storage_);
    ASSERT_NO_FATAL_FAILURE(Start());

    FailPlacingBAndPuttingBackA();
    {
        RawClient client(controlPort_);
        EXPECT_EQ(0, client.Exchange(Request(kCmdRestore, RestoreRequest(package))).status);
    }
    StorageReplace_SetStepHook(nullptr);
    const std::string aside = AsideFolderName();
    ASSERT_FALSE(aside.empty());
    const std::string kept = storage_ + "/" + aside + "/0";
    EXPECT_EQ("<old A/>", ReadFile(kept));
    EXPECT_EQ(1u,
        WaitLine("could not put back \"" + storage_ + "/A.xml\"; its old file is kept as \"" + kept + "\"."));

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(before, Snapshot(storage_));
    EXPECT_EQ(1u, WaitLine("was taken back"));
}

// The same failed put-back, then the client writes A before the next start-up: the start-up keeps
// the client's A, leaves A's old file aside and names both in one line; the start-up after that
// changes nothing more.
TEST_F(MorletDlgStorageLogTest, AFileWrittenAfterAFailedPutBackIsKeptAndNamedWithItsOldFile)
{
    std::vector<k8u> package;
    ASSERT_NO_FATAL_FAILURE(PrepareRestoreOverOldFiles(package));
    ASSERT_NO_FATAL_FAILURE(Start());

    FailPlacingBAndPuttingBackA();
    {
        RawClient client(controlPort_);
        EXPECT_EQ(0, client.Exchange(Request(kCmdRestore, RestoreRequest(package))).status);
        StorageReplace_SetStepHook(nullptr);
        const std::string written = "<A written by the client/>";
        Bytes write;
        write.Text("A.xml", 64).U64(written.size()).Raw(written.data(), written.size());
        EXPECT_EQ(1, client.Exchange(Request(kCmdWriteFile, write)).status);
    }
    const std::string aside = AsideFolderName();
    ASSERT_FALSE(aside.empty());
    const std::string kept = storage_ + "/" + aside + "/0";

    ASSERT_NO_FATAL_FAILURE(Start());
    const std::map<std::string, std::string> expected { { "A.xml", "file:<A written by the client/>" },
        { "B.xml", "file:<old B/>" }, { aside, "folder" } };
    EXPECT_EQ(expected, Snapshot(storage_));
    EXPECT_EQ("<old A/>", ReadFile(kept));
    EXPECT_EQ(1u,
        WaitLine("\"" + storage_
            + "/A.xml\" was written since the Restore and is kept; its old file is kept as \"" + kept
            + "\"."));

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(expected, Snapshot(storage_));
    EXPECT_EQ("<old A/>", ReadFile(kept));
}

} // namespace
