/*
 * Runs the Capture mode in a real engine and checks what it leaves on disk. The fixture moves the
 * process into a new temporary directory and parks a run configuration. A test then starts the
 * mode, feeds it objects, stops it and lists the directory; the recording is read back through the
 * serializer only after the stop. One test skips the engine and calls the name and tick functions
 * directly. The current directory belongs to the whole process, so these tests cannot share a
 * process with threads that rely on it.
 */
#include "CaptureMode.h"

#include "HalvoHarness.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Predicts the name for a given second in local time, so that a test can occupy it before the mode
// starts.
std::string nameAt(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    kChar name[kCAPTURE_NAME_CAPACITY];
    EXPECT_EQ(CaptureFileName(local, name, sizeof(name)), kOK);
    // The conversion to std::string copies the characters out of the stack buffer before it goes.
    return name;
}

// Bare names without the directory, so they compare directly with what nameAt returns.
std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Every object of a capture file, in order; the caller disposes of them.
std::vector<kObject> readObjects(const fs::path& file)
{
    std::vector<kObject> objects;
    kFile stream = kNULL;
    EXPECT_EQ(kFile_Construct(&stream, file.c_str(), kFILE_MODE_READ), kOK);
    kSerializer reader = kNULL;
    EXPECT_EQ(kSerializer_Construct(&reader, stream), kOK);
    // A status of zero or less ends the loop, be it the end of the file or an object that cannot
    // be read. The position check below tells the two apart: only a file read to its end has
    // position equal to length.
    for (;;) {
        kObject object = kNULL;
        if (kSerializer_Read(reader, &object) <= 0)
            break;
        objects.push_back(object);
    }
    EXPECT_EQ(kFile_Position(stream), kFile_Length(stream));
    // The reader was constructed on the stream, so it goes first.
    kObject_Destroy(reader);
    kObject_Destroy(stream);
    return objects;
}

} // namespace

// Capture files go to the current directory, so each test runs in a fresh one.
class CaptureModeTest : public HalvoHarness {
protected:
    // The base class must run first, because it sets up the table that SetUserData writes through.
    // The old directory is noted before the change so that TearDown can go back.
    void SetUp() override
    {
        HalvoHarness::SetUp();
        previous_ = fs::current_path();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tavinapp-capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        // The Capture page parks its node's run configuration before the mode starts.
        SensorGroupSettings* settings = nullptr;
        ASSERT_EQ(SensorGroupSettings_CreateDefault(&settings, 1, 2), kOK);
        ASSERT_EQ(RunConfig_Create(&runConfig_, settings, kRUN_CONFIG_ALL, 1000), kOK);
        SensorGroupSettings_Destroy(settings);
        SetUserData(runConfig_);
    }
    // The engine goes first, while the run configuration it can reach through the user data still
    // exists. The process then leaves the temporary directory before that is removed.
    void TearDown() override
    {
        HalvoHarness::TearDown();
        engine_ = kNULL;
        RunConfig_Destroy(runConfig_);
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    fs::path previous_;
    fs::path dir_;
    RunConfig* runConfig_ = nullptr;
};

TEST(CaptureFile, NameAndTickUnit)
{
    std::tm when {};
    // tm_year counts from 1900 and tm_mon from 0, so month 11 must appear as 12 in the name. The
    // one-digit day, hour, minute and second check the zero padding.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    kChar name[kCAPTURE_NAME_CAPACITY];
    ASSERT_EQ(CaptureFileName(when, name, sizeof(name)), kOK);
    EXPECT_STREQ(name, "Capture_2026_12_07__09_05_03.kdat");
    // The simulator plays stamps as ticks of 1/1.024 us.
    EXPECT_EQ(CaptureTicks(1000000), 1024000u);
    // The argument is in microseconds: 10000000 * 1.024 = 10240000.
    EXPECT_EQ(CaptureTicks(10000000), 10240000u);
}

TEST_F(CaptureModeTest, RecordsEverySingleInputAsAStampedMessage)
{
    // Read before the start and again after the stop, so the difference is an upper bound for
    // every stamp in the file.
    const auto began = std::chrono::steady_clock::now();
    EngineOutput started;
    ASSERT_EQ(Start("Capture", &started), kOK);
    EXPECT_EQ(started.Text(), "");

    EngineOutput out;
    Process(MakeFreeResult(1001, 7), out);
    // Two inputs in one call leave no message. Of the four Process calls here, only the three with
    // a single input count towards the 3 objects expected below.
    Process(std::vector<kObject> { MakeFreeResult(1001, 8), MakeFreeResult(1002, 8) }, out);
    EngineOutput paused;
    // A pause and resume in the middle must neither open a second file nor set the stamps back.
    EXPECT_EQ(kPipeEngine_Pause(engine_, paused.Record()), kOK);
    EXPECT_EQ(kPipeEngine_Resume(engine_, paused.Record()), kOK);
    // A plain string is recorded like a result; the mode does not filter by type here.
    kString text = kNULL;
    ASSERT_EQ(kString_Construct(&text, "hello"), kOK);
    Process(text, out);
    Process(MakeResult(kRESULT_ID_VIDEO, { 1001, 1 }, { MakePixels(3, 2) }), out);
    EXPECT_EQ(out.Count(), 0u);
    ASSERT_EQ(Stop(), kOK);
    const auto elapsed_us
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began)
              .count();

    const std::set<std::string> files = filesIn(dir_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(*files.begin(), std::regex(R"(Capture_\d{4}_\d{2}_\d{2}__\d{2}_\d{2}_\d{2}\.kdat)")))
        << *files.begin();

    std::vector<kObject> objects = readObjects(dir_ / *files.begin());
    ASSERT_EQ(objects.size(), 3u);
    k64u previous = 0;
    for (kObject object : objects) {
        ASSERT_TRUE(kObject_Is(object, kTYPE_MSG));
        const k64u time = kMsg_Stamp(object)->time;
        // Equal stamps are allowed, since two inputs may arrive within one tick.
        EXPECT_GE(time, previous);
        EXPECT_LE(time, CaptureTicks(static_cast<k64u>(elapsed_us)));
        previous = time;
    }
    kObject first = kMsg_Data(objects[0]);
    ASSERT_TRUE(IsResultOfId(first, kRESULT_ID_FREE));
    EXPECT_EQ(kResult_Attr(first, 0), 1001);
    EXPECT_EQ(kResult_ItemCount(first), 2u);
    EXPECT_STREQ(kString_Chars(kMsg_Data(objects[1])), "hello");
    EXPECT_TRUE(IsResultOfId(kMsg_Data(objects[2]), kRESULT_ID_VIDEO));
    for (kObject object : objects)
        kData_Dispose(object);
}

TEST_F(CaptureModeTest, NoRecordingStartsWithoutAParkedRunConfiguration)
{
    // Takes back what SetUp parked. The start must then fail before it creates a file.
    SetUserData(nullptr);
    EXPECT_EQ(Start("Capture"), kERROR);
    EXPECT_TRUE(filesIn(dir_).empty());
}

TEST_F(CaptureModeTest, RecordingWithoutInputGivesAnEmptyFile)
{
    ASSERT_EQ(Start("Capture"), kOK);
    ASSERT_EQ(Stop(), kOK);
    const std::set<std::string> files = filesIn(dir_);
    ASSERT_EQ(files.size(), 1u);
    // Zero bytes means that neither a header nor a trailer is written around the messages.
    EXPECT_EQ(fs::file_size(dir_ / *files.begin()), 0u);
}

TEST_F(CaptureModeTest, ARecordingNeverOverwritesAnEarlierOne)
{
    // Whatever second the start falls in, its name is already taken.
    const std::time_t now = std::time(nullptr);
    std::set<std::string> earlier;
    // Five names, from one second before now to three after, leave room for a start that comes a
    // little later than the clock reading.
    for (std::time_t t = now - 1; t <= now + 3; ++t) {
        earlier.insert(nameAt(t));
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the mode starts.
        std::ofstream(dir_ / nameAt(t)) << "earlier recording";
    }
    ASSERT_EQ(Start("Capture"), kOK);
    EngineOutput out;
    Process(MakeFreeResult(1001, 1), out);
    ASSERT_EQ(Stop(), kOK);

    std::set<std::string> added;
    for (const std::string& name : filesIn(dir_)) {
        if (!earlier.count(name))
            added.insert(name);
    }
    ASSERT_EQ(added.size(), 1u);
    // Seconds have two digits, so a plain name ending in _02.kdat does not contain this text; only
    // an added suffix does.
    EXPECT_NE(added.begin()->find("_2.kdat"), std::string::npos) << *added.begin();
    for (const std::string& name : earlier) {
        std::ifstream in(dir_ / name);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "earlier recording") << name;
    }
    std::vector<kObject> objects = readObjects(dir_ / *added.begin());
    EXPECT_EQ(objects.size(), 1u);
    for (kObject object : objects)
        kData_Dispose(object);
}

TEST_F(CaptureModeTest, AFileThatCannotBeCreatedIsReportedAndNothingIsRecorded)
{
    const fs::path gone = dir_ / "gone";
    // Once its directory is removed, the process still has it as current directory, but no file
    // can be created there.
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);

    EngineOutput started;
    // The start itself succeeds. The failure shows only in the text output, together with the file
    // name.
    ASSERT_EQ(Start("Capture", &started), kOK);
    EXPECT_NE(started.Text().find("Could not create capture file"), std::string::npos) << started.Text();
    EXPECT_NE(started.Text().find("Capture_"), std::string::npos) << started.Text();
    EngineOutput out;
    // Input is still accepted without a file, and the later stop succeeds too.
    Process(MakeFreeResult(1001, 1), out);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(Stop(), kOK);
    fs::current_path(dir_);
    EXPECT_TRUE(filesIn(dir_).empty());
}
