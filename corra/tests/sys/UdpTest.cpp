// kUdp on 127.0.0.1: datagram sizes, sender address and the wait's time-out.
#include <arpa/inet.h>
#include <corra/net.h>
#include <corra/object.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

class UdpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const kIpAddress loopback { 4, INADDR_LOOPBACK };
        // Port 0 lets the system pick a free port, which is read back into port_ for the senders
        // to aim at.
        ASSERT_EQ(kOK, kUdp_Construct(&receiver_, &loopback, 0));
        ASSERT_EQ(kOK, kUdp_Address(receiver_, nullptr, &port_));
        ASSERT_EQ(kOK, kUdp_Construct(&sender_, nullptr, 0));
        ASSERT_EQ(kOK, kUdp_EnableBroadcast(sender_, kTRUE));
    }
    void TearDown() override
    {
        kUdp_Destroy(receiver_);
        kUdp_Destroy(sender_);
    }

    kUdp receiver_ = nullptr;
    kUdp sender_ = nullptr;
    k32u port_ = 0;
};

TEST_F(UdpTest, WaitTimesOutWhenNothingArrives)
{
    EXPECT_EQ(kERROR_TIMEOUT, kUdp_WaitForData(receiver_, 0));
    EXPECT_EQ(kERROR_TIMEOUT, kUdp_WaitForData(receiver_, 2000));
}

TEST_F(UdpTest, ReadGivesOneDatagramItsSizeAndSender)
{
    std::vector<k8u> sent(80);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<k8u>(i);
    ASSERT_EQ(kOK, kUdp_WriteTo(sender_, sent.data(), sent.size(), "127.0.0.1", port_));
    // Both datagrams are sent before the first read, so the later size of 12 shows that a read
    // does not run them together.
    ASSERT_EQ(kOK, kUdp_WriteTo(sender_, sent.data(), 12, "127.0.0.1", port_));

    // The wait returns as soon as data is there; the large limit only matters if nothing arrives.
    ASSERT_EQ(kOK, kUdp_WaitForData(receiver_, 10000000));
    std::vector<k8u> got(80);
    kSize received = 0;
    kIpAddress from {};
    k32u fromPort = 0;
    ASSERT_EQ(kOK, kUdp_Read(receiver_, got.data(), got.size(), &received, &from, &fromPort));
    EXPECT_EQ(80u, received);
    EXPECT_EQ(sent, got);
    EXPECT_EQ(static_cast<k32u>(INADDR_LOOPBACK), from.address);
    // The sender was also built with port 0, so its real port has to be asked for before
    // comparing.
    k32u senderPort = 0;
    kUdp_Address(sender_, nullptr, &senderPort);
    EXPECT_EQ(senderPort, fromPort);

    ASSERT_EQ(kOK, kUdp_WaitForData(receiver_, 10000000));
    ASSERT_EQ(kOK, kUdp_Read(receiver_, got.data(), got.size(), &received, nullptr, nullptr));
    EXPECT_EQ(12u, received) << "one datagram per read";
}

TEST_F(UdpTest, CutDatagramReportsItsOwnSizeAndStoresOnlyTheCapacity)
{
    std::vector<k8u> sent(100, 0xAB);
    ASSERT_EQ(kOK, kUdp_WriteTo(sender_, sent.data(), sent.size(), "127.0.0.1", port_));
    ASSERT_EQ(kOK, kUdp_WaitForData(receiver_, 10000000));
    // One byte longer than the capacity of 80 passed to the read, so got[80] serves as a guard
    // that must stay 0.
    std::vector<k8u> got(81, 0);
    kSize received = 0;
    ASSERT_EQ(kOK, kUdp_Read(receiver_, got.data(), 80, &received, nullptr, nullptr));
    // The reported size can exceed the capacity: here it is 100 while only 80 bytes are stored, so
    // a caller must not use it as the count of valid bytes.
    EXPECT_EQ(100u, received) << "a size check sees that it was cut";
    EXPECT_EQ(0xAB, got[79]);
    EXPECT_EQ(0, got[80]) << "nothing is written past the capacity";
}

TEST_F(UdpTest, WriteToRefusesABadAddress)
{
    const char byte = 1;
    // The last part, 256, is one above the largest value an IPv4 octet can hold.
    EXPECT_EQ(kERROR_PARAMETER, kUdp_WriteTo(sender_, &byte, 1, "255.255.255.256", port_));
}

} // namespace
