/*
 * Checks that message data kept as serialised bytes goes out unchanged: from a looped file through
 * the scheduler, through Rebuild into a message, and through the engine to a TCP consumer. The
 * reference bytes come from serialising the data objects again with written(). In the
 * CRecordedMessage objects built here, bytes points into owned, so owned is filled first and must
 * not be resized afterwards.
 */
#include "CaptureWriter.h"
#include "PlaybackScheduler.h"
#include "SimEngine.h"
#include "TestSupport.h"

#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/stream.h>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace morlet_test;

namespace {

using ByteString = std::vector<k8u>;

ByteString written(kObject data)
{
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    EXPECT_EQ(kOK, kMemory_Construct(&memory, nullptr, 0));
    EXPECT_EQ(kOK, kSerializer_Construct(&serializer, memory));
    EXPECT_EQ(kOK, kSerializer_Write(serializer, data));
    const k8u* begin = static_cast<const k8u*>(kMemory_Data(memory));
    // The bytes are copied because begin points into the memory stream, which is destroyed below.
    // The caller keeps ownership of data.
    ByteString bytes(begin, begin + kMemory_Length(memory));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return bytes;
}

// The wire bytes of each message's data in a capture file, read without CDataFile.
std::vector<ByteString> expectedFrom(const std::string& path)
{
    std::vector<ByteString> expected;
    kFile file = kNULL;
    kSerializer serializer = kNULL;
    EXPECT_EQ(kOK, kFile_Construct(&file, path.c_str(), kFILE_MODE_READ));
    EXPECT_EQ(kOK, kSerializer_Construct(&serializer, file));
    kObject object = kNULL;
    // The first failed read ends the list, be it the end of the file or data that cannot be read.
    // Objects that are not messages add nothing but are still disposed.
    while (kSUCCESS(kSerializer_Read(serializer, &object))) {
        if (object && kObject_Is(object, kTYPE_MSG))
            expected.push_back(written(kMsg_Data(object)));
        if (object)
            kData_Dispose(object);
    }
    kObject_Destroy(serializer);
    kObject_Destroy(file);
    return expected;
}

class BytesSender : public IDataSender {
public:
    kStatus Send(kMsg message, k64u) override
    {
        ADD_FAILURE() << "stored bytes were not used";
        // Send owns the message even on this failing path. ADD_FAILURE does not stop the test, so
        // the scheduler still gets a status.
        kData_Dispose(message);
        return kOK;
    }
    kStatus SendRecorded(const CRecordedMessage& message, k64u) override
    {
        // Copied, because the comparison happens after the scheduler and its data file are gone.
        sent.emplace_back(message.bytes, message.bytes + message.length);
        return kOK;
    }
    std::vector<ByteString> sent;
};

class RecordedBytes : public ::testing::TestWithParam<k64u> { };

INSTANTIATE_TEST_SUITE_P(Reading, RecordedBytes, ::testing::Values(CDataFile::kInMemoryLimit, k64u(0)));

// Every pass of a looped file sends exactly what serialising each message's data gives.
TEST_P(RecordedBytes, EveryLoopPassSendsTheSerialisedData)
{
    const std::string path = TestData("loop3.kdat");
    std::vector<ByteString> expected = expectedFrom(path);
    // With nothing expected, the target of 3 * 0 sends would already be met and no pass would be
    // checked.
    ASSERT_FALSE(expected.empty());
    k64u now = 0;
    BytesSender sender;
    {
        // The clock reads now by reference, so the loop below moves playback time by changing it.
        // Both now and sender are declared outside this scope and outlive the scheduler.
        CPlaybackScheduler scheduler([&] { return now; }, false);
        scheduler.SetSender(&sender);
        scheduler.SetLoop(true);
        scheduler.AddChannel(0, std::make_unique<CDataFile>(path, GetParam()));
        scheduler.Run();
        // Each step is one microsecond, swept until Sweep returns nonzero. The two bounds keep a
        // stalled scheduler from hanging the test. More than three passes may arrive, hence the
        // modulo below: with three messages a pass, message 7 is compared with expected[1].
        for (; now < 100000 && sender.sent.size() < 3 * expected.size(); ++now) {
            for (int guard = 0; guard < 1000 && scheduler.Sweep() == 0; ++guard) { }
        }
    }
    ASSERT_GE(sender.sent.size(), 3 * expected.size());
    for (size_t i = 0; i < sender.sent.size(); ++i)
        EXPECT_EQ(expected[i % expected.size()], sender.sent[i]) << "message " << i;
}

// A sender that only knows messages gets them rebuilt with stamp and data intact.
TEST(RecordedBytesRebuild, RebuiltMessageKeepsStampAndData)
{
    // The values are all nonzero, so one that Rebuild dropped to zero would show in the memcmp.
    kStamp stamp { 7, 700, -3, 25, 1 };
    kObject data = capture::MakeResult(1, 7, 16);
    CRecordedMessage recorded;
    recorded.stamp = stamp;
    recorded.owned = written(data);
    recorded.bytes = recorded.owned.data();
    recorded.length = recorded.owned.size();
    kMsg rebuilt = IDataSender::Rebuild(recorded);
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(0, std::memcmp(&stamp, kMsg_Stamp(rebuilt), sizeof(stamp)));
    // The rebuilt data is a different object, so equality is judged by its serialised form.
    EXPECT_EQ(recorded.owned, written(kMsg_Data(rebuilt)));
    kData_Dispose(rebuilt);
    kData_Dispose(data);

    // Only length shrinks while owned stays whole: Rebuild must go by length and return null, not
    // a partly filled message.
    recorded.length = recorded.owned.size() - 1; // cut short
    EXPECT_EQ(nullptr, IDataSender::Rebuild(recorded));
}

// Over a real socket, the consumer copy of stored bytes equals what Send writes for the message.
TEST(RecordedBytesEngine, StoredBytesReachTheConsumerAsSendWritesThem)
{
    TempDir dir;
    // The consumer port opens for a station set up as the consumer's source.
    std::ofstream(dir.File("Morlet.xml"))
        << "<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>"
           "<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir>"
           "<IsQuorvel>1</IsQuorvel><Modes><Mode><Name>Free</Name></Mode></Modes>"
           "<Nodes><Node isServer=\"1\"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>"
           "</Nodes></Morlet>";
    CSimEngine::Options options;
    options.programFolder = dir.Path();
    options.consumerPort = 0;
    // The settings must be on disk by now; the temporary stream above closes at the end of its
    // statement.
    CSimEngine engine(options);
    ASSERT_NE(0u, engine.ConsumerPort());
    ASSERT_EQ(kOK, engine.StartServer());
    kTcp consumer = kNULL;
    ASSERT_EQ(kOK, kTcp_Construct(&consumer));
    // With a timeout, missing bytes make the read below fail instead of blocking it.
    ASSERT_EQ(kOK, kTcp_SetReadTimeout(consumer, 5000000));
    ASSERT_EQ(kOK, kTcp_Client(consumer, nullptr, 1, engine.ConsumerPort(), "127.0.0.1"));
    // The client can be connected before the engine has taken the connection on, and a send before
    // then would find no consumer.
    ASSERT_TRUE(WaitFor([&] { return engine.HasConsumer(); }));

    kObject data = capture::MakeResult(1, 5, 64);
    // Serialised first, because data goes into the message and the message into Send; neither is
    // used or disposed here afterwards.
    ByteString expected = written(data);
    kMsg message = kNULL;
    kStamp stamp {};
    ASSERT_EQ(kOK, kMsg_Construct(&message, &stamp, data));
    CRecordedMessage recorded;
    recorded.owned = expected;
    recorded.bytes = recorded.owned.data();
    recorded.length = recorded.owned.size();
    engine.Send(message, 0);
    engine.SendRecorded(recorded, 0);
    // Holds both copies in call order: the first half is from Send, the second from SendRecorded.
    // Extra or lost bytes in the first would shift the second and break the comparison.
    ByteString got(2 * expected.size());
    ASSERT_EQ(kOK, kStream_Read(consumer, got.data(), got.size()));
    EXPECT_EQ(expected, ByteString(got.begin(), got.begin() + long(expected.size())));
    EXPECT_EQ(expected, ByteString(got.begin() + long(expected.size()), got.end()));
    engine.StopServer();
    kObject_Destroy(consumer);
}

} // namespace
