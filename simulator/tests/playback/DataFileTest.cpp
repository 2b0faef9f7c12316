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
        out.push_back(kMsg_Stamp(message)->frame);
        kData_Dispose(message);
    }
    return out;
}

std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(DataFile, EmptyFileHasNoMessages)
{
    CDataFile file(TestData("empty.kdat"));
    EXPECT_EQ(0u, file.Size());
    EXPECT_EQ(nullptr, file.NextMessage());
}

TEST(DataFile, CutFilePlaysUpToItsLastWholeMessage)
{
    CDataFile file(TestData("three_plus_half.kdat"));
    EXPECT_LT(file.Size(), std::filesystem::file_size(TestData("three_plus_half.kdat")));
    EXPECT_EQ((std::vector<k64u> { 0, 1, 2 }), frames(file));
    EXPECT_EQ(file.Size(), file.Position());
    EXPECT_EQ(nullptr, file.NextMessage());
}

TEST(DataFile, SkipsObjectsThatAreNotMessages)
{
    CDataFile file(TestData("mixed.kdat"));
    EXPECT_EQ((std::vector<k64u> { 1, 2 }), frames(file));
}

TEST(DataFile, RewindReadsTheFirstMessageAgain)
{
    CDataFile file(TestData("loop3.kdat"));
    EXPECT_EQ((std::vector<k64u> { 0, 1, 2 }), frames(file));
    file.Rewind();
    EXPECT_EQ((std::vector<k64u> { 0, 1, 2 }), frames(file));
}

TEST(DataFile, DamagedBytesEndTheUsablePart)
{
    TempDir dir;
    std::string path = dir.File("damaged.kdat");
    std::filesystem::copy_file(TestData("loop3.kdat"), path);
    // Overwrite the second object's header: only the first message stays readable.
    {
        CDataFile probe(path);
        kData_Dispose(probe.NextMessage());
        size_t second = size_t(probe.Position());
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(second));
        out.write("\xFF\xFF\xFF\xFF", 4);
    }
    CDataFile file(path);
    EXPECT_EQ((std::vector<k64u> { 0 }), frames(file));
}

TEST(DataFile, MissingFileRaises)
{
    EXPECT_THROW(CDataFile(TestData("no-such-file.kdat")), corra_exception);
}

// Users keep capture files: the serialised form must not drift. The committed golden file is
// what the writer produced when the form was frozen.
TEST(DataFile, GoldenCaptureFileIsReadAndWrittenAlike)
{
    const std::string committed = std::string(MORLET_SOURCE_DIR) + "/../tools/mkcapture/golden/golden.kdat";
    ASSERT_TRUE(std::filesystem::exists(committed));
    EXPECT_EQ(bytesOf(committed), bytesOf(TestData("golden.kdat")));

    CDataFile file(committed);
    kMsg first = file.NextMessage();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, kMsg_Stamp(first)->time);
    kResult result = kMsg_Data(first);
    EXPECT_EQ(7, kResult_Id(result));
    EXPECT_EQ(1, kResult_Attr(result, 0));
    kData_Dispose(first);
    kMsg second = file.NextMessage();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(capture::UsToTicks(10000), kMsg_Stamp(second)->time);
    kData_Dispose(second);
    EXPECT_EQ(nullptr, file.NextMessage());
}

} // namespace
