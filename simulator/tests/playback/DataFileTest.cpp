/*
 * Reads capture files through CDataFile and compares the frame numbers, sizes and positions it
 * reports with known values. The parameterised cases run with the limit at kInMemoryLimit and
 * again at 0, and must give the same results both ways. frames() drains a file and leaves it at
 * its end, so a case that reads it again has to call Rewind first.
 */
#include "DataFile.h"

#include "CaptureWriter.h"
#include "CheckStatus.h"
#include "TestSupport.h"

#include <corra/object.h>
#include <corra/result.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace morlet_test;

namespace {

std::vector<k64u> frames(CDataFile& file)
{
    std::vector<k64u> out;
    while (kMsg message = file.NextMessage()) {
        // The caller owns what NextMessage returns, so the frame is copied out before the message
        // is disposed.
        out.push_back(kMsg_Stamp(message)->frame);
        kData_Dispose(message);
    }
    return out;
}

std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened gives an empty vector, not an error; the golden case therefore
    // stops on an absent committed file before comparing.
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every case runs on a file read into memory and on one read as it plays.
class DataFile : public ::testing::TestWithParam<k64u> {
protected:
    std::unique_ptr<CDataFile> open(const char* name)
    {
        return std::make_unique<CDataFile>(name, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Reading, DataFile, ::testing::Values(CDataFile::kInMemoryLimit, k64u(0)));

TEST_P(DataFile, EmptyFileHasNoMessages)
{
    auto opened = open(TestData("empty.kdat").c_str());
    CDataFile& file = *opened;
    EXPECT_EQ(0u, file.Size());
    EXPECT_EQ(nullptr, file.NextMessage());
}

TEST_P(DataFile, CutFilePlaysUpToItsLastWholeMessage)
{
    auto opened = open(TestData("three_plus_half.kdat").c_str());
    CDataFile& file = *opened;
    // Size counts the usable part, not the bytes on disk: the half message is left out, and
    // Position reaches Size after the third message.
    EXPECT_LT(file.Size(), std::filesystem::file_size(TestData("three_plus_half.kdat")));
    EXPECT_EQ((std::vector<k64u> { 0, 1, 2 }), frames(file));
    EXPECT_EQ(file.Size(), file.Position());
    EXPECT_EQ(nullptr, file.NextMessage());
}

TEST_P(DataFile, SkipsObjectsThatAreNotMessages)
{
    auto opened = open(TestData("mixed.kdat").c_str());
    CDataFile& file = *opened;
    EXPECT_EQ((std::vector<k64u> { 1, 2 }), frames(file));
}

TEST_P(DataFile, RewindReadsTheFirstMessageAgain)
{
    auto opened = open(TestData("loop3.kdat").c_str());
    CDataFile& file = *opened;
    EXPECT_EQ((std::vector<k64u> { 0, 1, 2 }), frames(file));
    file.Rewind();
    EXPECT_EQ((std::vector<k64u> { 0, 1, 2 }), frames(file));
}

TEST_P(DataFile, DamagedBytesEndTheUsablePart)
{
    TempDir dir;
    std::string path = dir.File("damaged.kdat");
    std::filesystem::copy_file(TestData("loop3.kdat"), path);
    // Overwrite the second object's header: only the first message stays readable.
    {
        CDataFile probe(path);
        kData_Dispose(probe.NextMessage());
        // After one message has been read, Position is the offset at which the next object starts.
        size_t second = size_t(probe.Position());
        // Opening with in as well as out keeps the existing content; out alone would truncate the
        // file. The inner scope then closes the stream, so the four bytes are on disk before the
        // file is opened again.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(second));
        out.write("\xFF\xFF\xFF\xFF", 4);
    }
    CDataFile file(path, GetParam());
    EXPECT_EQ((std::vector<k64u> { 0 }), frames(file));
}

TEST(DataFileOpen, MissingFileRaises)
{
    EXPECT_THROW(CDataFile(TestData("no-such-file.kdat")), corra_exception);
}

// Users keep capture files: the serialised form must not drift. The committed golden file is
// what the writer produced when the form was frozen.
TEST(DataFileGolden, GoldenCaptureFileIsReadAndWrittenAlike)
{
    const std::string committed = std::string(MORLET_SOURCE_DIR) + "/../tools/mkcapture/golden/golden.kdat";
    ASSERT_TRUE(std::filesystem::exists(committed));
    EXPECT_EQ(bytesOf(committed), bytesOf(TestData("golden.kdat")));

    CDataFile file(committed);
    kMsg first = file.NextMessage();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, kMsg_Stamp(first)->time);
    // The result belongs to the message, so it is read before first is disposed and is not
    // disposed itself.
    kResult result = kMsg_Data(first);
    EXPECT_EQ(7, kResult_Id(result));
    EXPECT_EQ(1, kResult_Attr(result, 0));
    kData_Dispose(first);
    kMsg second = file.NextMessage();
    ASSERT_NE(nullptr, second);
    // Stamps are in ticks: at 0.9765625 microseconds a tick, 10000 microseconds are 10240 ticks.
    EXPECT_EQ(capture::UsToTicks(10000), kMsg_Stamp(second)->time);
    kData_Dispose(second);
    EXPECT_EQ(nullptr, file.NextMessage());
}

} // namespace
