// A data channel: results formatted by a client kTcp arrive one per data callback, parsed through a
// serializer made over the listening kTcp before any peer connected.
#include "SysTestSupport.h"

#include <corra/containers.h>
#include <corra/io.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using corra_test::waitUntil;

namespace {

struct Channel {
    kTcp tcp = nullptr;
    kSerializer serializer = nullptr;
    std::mutex mutex;
    std::vector<k64s> ids;
    std::vector<k64u> counts;
    int failures = 0;

    static kStatus onData(void* context, kTcp tcp)
    {
        auto* self = static_cast<Channel*>(context);
        kTcp_ClearReadCount(tcp);
        kResult result = nullptr;
        if (kResult_Construct(&result, 0, 0, 0) <= 0)
            return kOK;
        const kStatus status = kResult_Parse(result, self->serializer);
        std::lock_guard<std::mutex> guard(self->mutex);
        if (status > 0) {
            self->ids.push_back(kResult_Id(result));
            self->counts.push_back(kTcp_ReadCount(tcp));
        } else {
            self->failures++;
        }
        kData_Dispose(result);
        return kOK;
    }

    ~Channel()
    {
        kTcp_Destroy(tcp); // the callback thread is gone before the serializer it uses
        kObject_Destroy(serializer);
    }
};

// A result like the event and health channels carry: id, attribute 0, a rows x 3 array of 64s.
kResult makeResult(k64s id, kSize rows)
{
    kResult result = nullptr;
    kResult_Construct(&result, id, 1, 1);
    kResult_SetAttr(result, 0, id * 10);
    kArray2 table = nullptr;
    kArray2_Construct(&table, kTYPE_64S, rows, 3);
    auto* cells = static_cast<k64s*>(kArray2_Data(table));
    for (kSize i = 0; i < rows * 3; ++i)
        cells[i] = static_cast<k64s>(i);
    kResult_SetItem(result, 0, table);
    return result;
}

TEST(ResultChannelTest, ResultsArriveOnePerCallbackWithTheirOwnByteCounts)
{
    Channel channel;
    ASSERT_EQ(kOK, kTcp_Construct(&channel.tcp));
    ASSERT_EQ(kOK, kTcp_SetCallbacks(channel.tcp, nullptr, Channel::onData, nullptr));
    ASSERT_EQ(kOK, kTcp_Server(channel.tcp, &channel, 0));
    ASSERT_EQ(kOK, kTcp_SetBuffer(channel.tcp, 2048));
    ASSERT_EQ(kOK, kSerializer_Construct(&channel.serializer, channel.tcp));
    k32u port = 0;
    ASSERT_EQ(kOK, kTcp_Address(channel.tcp, nullptr, &port));

    // Sizes below, near and well above the 2048-byte buffer.
    const std::vector<std::pair<k64s, kSize>> sent = { { 1001, 3 }, { 1000, 21 }, { 7, 400 }, { 8, 1 } };
    std::vector<k64u> sizes;
    kMemory measure = nullptr;
    kSerializer measurer = nullptr;
    ASSERT_EQ(kOK, kMemory_Construct(&measure, nullptr, 0));
    ASSERT_EQ(kOK, kSerializer_Construct(&measurer, measure));

    kTcp client = nullptr;
    kSerializer writer = nullptr;
    ASSERT_EQ(kOK, kTcp_Construct(&client));
    ASSERT_EQ(kOK, kTcp_Client(client, nullptr, 1, port, "127.0.0.1"));
    ASSERT_EQ(kOK, kSerializer_Construct(&writer, client));
    for (const auto& [id, rows] : sent) {
        kResult result = makeResult(id, rows);
        const kSize before = kMemory_Length(measure);
        ASSERT_EQ(kOK, kResult_Format(result, measurer));
        sizes.push_back(kMemory_Length(measure) - before);
        ASSERT_EQ(kOK, kResult_Format(result, writer));
        kData_Dispose(result);
    }
    // The same objects again in one write, so several arrive in one segment.
    ASSERT_EQ(kOK, kTcp_Write(client, kMemory_Data(measure), kMemory_Length(measure)));

    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(channel.mutex);
        return channel.ids.size() + channel.failures >= 2 * sent.size();
    }));
    std::lock_guard<std::mutex> guard(channel.mutex);
    EXPECT_EQ(0, channel.failures);
    ASSERT_EQ(2 * sent.size(), channel.ids.size());
    for (size_t i = 0; i < channel.ids.size(); ++i) {
        EXPECT_EQ(sent[i % sent.size()].first, channel.ids[i]) << i;
        EXPECT_EQ(sizes[i % sent.size()], channel.counts[i]) << i;
    }
    kObject_Destroy(writer);
    kTcp_Destroy(client);
    kObject_Destroy(measurer);
    kObject_Destroy(measure);
}

} // namespace
