/*
 * Gives the link tests a client connected to a fake server and the means to compose wire bytes.
 * Connect builds a CServer on the fake's port with options from LinkOptions, while U64, Text and
 * Cat assemble reply fields in order. SerializedBytes produces the bytes of a corra object for
 * event streams.
 */
#ifndef TAVIN_TESTS_LINKTESTSUPPORT_H
#define TAVIN_TESTS_LINKTESTSUPPORT_H

#include "CServer.h"
#include "FakeServer.h"

#include <corra/ObjectHolder.h>
#include <corra/io.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <gtest/gtest.h>
#include <memory>

constexpr std::uint32_t kLoopback = 0x7F000001;

inline CServer::Options LinkOptions(const fake::FakeServer& server)
{
    CServer::Options options;
    options.port = server.Port();
    // Both limits are 5 s, in microseconds; tests of time-outs lower them.
    options.commandTimeout_us = 5'000'000;
    options.transferTimeout_us = 5'000'000;
    return options;
}

inline std::unique_ptr<CServer> Connect(const fake::FakeServer& server)
{
    return std::make_unique<CServer>(kIpAddress_Ipv4(kLoopback), LinkOptions(server));
}

inline fake::Bytes U64(std::uint64_t value)
{
    fake::Bytes bytes;
    fake::Put64(bytes, value);
    return bytes;
}

inline fake::Bytes Text(const std::string& text, size_t width)
{
    fake::Bytes bytes;
    fake::PutText(bytes, text, width);
    return bytes;
}

// Cat({ U64(8), Text("<S/>", 8) }) gives 16 bytes: the length, then the padded text.
inline fake::Bytes Cat(std::initializer_list<fake::Bytes> parts)
{
    fake::Bytes bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// `object` as a peer writes it on the wire; the object stays the caller's.
inline fake::Bytes SerializedBytes(kObject object)
{
    ObjectHolder memory;
    ObjectHolder serializer;
    EXPECT_GT(kMemory_Construct(memory.HandlePtr(), nullptr, 0), 0);
    EXPECT_GT(kSerializer_Construct(serializer.HandlePtr(), memory), 0);
    EXPECT_GT(kSerializer_Write(serializer, object), 0);
    serializer.Reset();
    const auto* data = static_cast<const std::uint8_t*>(kMemory_Data(memory));
    // Copies the bytes out, as `memory` ends with this function; without data the result is empty.
    return data ? fake::Bytes(data, data + kMemory_Length(memory)) : fake::Bytes();
}

#endif
