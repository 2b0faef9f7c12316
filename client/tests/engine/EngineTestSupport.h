// The engine's surroundings for tests: a control link that records the commands and can
// refuse them, a sender that connects to a data channel over loopback like the server,
// and serialised results.
#ifndef TAVIN_TESTS_ENGINETESTSUPPORT_H
#define TAVIN_TESTS_ENGINETESTSUPPORT_H

#include "ClientEngine.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <chrono>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/object.h>
#include <corra/result.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

class FakeLink : public IEngineLink {
public:
    void Start() override { Command("Start", failStart, onStart); }
    void Stop() override { Command("Stop", false, nullptr); }
    void Pause() override { Command("Pause", false, nullptr); }
    void Resume() override { Command("Resume", failResume, nullptr); }
    // The address argument is ignored. The call and the port are recorded before a refusal is
    // thrown, so a test sees the attempt either way: channel 2 gives "EnableData 2", and lastPort
    // holds the port a Sender can connect to.
    void EnableData(k64u channel, kIpAddress, k64u port) override
    {
        calls.push_back("EnableData " + std::to_string(channel));
        lastPort = static_cast<std::uint32_t>(port);
        if (failEnable)
            throw std::runtime_error("refused");
    }
    void DisableData(k64u channel) override { calls.push_back("DisableData " + std::to_string(channel)); }
    kIpAddress LocalAddress() const override { return kIpAddress_Ipv4(kLoopbackAddress); }
    // The same address as a Sender's default source, so a plain Sender appears to come from the
    // server this link reports.
    kIpAddress ServerAddress() const override { return kIpAddress_Ipv4(kLoopbackAddress); }

    std::vector<std::string> calls;
    bool failStart = false;
    bool failResume = false;
    bool failEnable = false;
    std::function<void()> onStart; // runs while the server "starts"
    std::uint32_t lastPort = 0;

private:
    // The order matters: the call is recorded, then the hook runs, then the refusal is thrown. So
    // onStart runs even when failStart is set, and a refused command still appears in `calls`. A
    // null or empty hook is skipped.
    void Command(const char* name, bool fail, const std::function<void()>& during)
    {
        calls.push_back(name);
        if (during)
            during();
        if (fail)
            throw std::runtime_error(std::string(name) + " refused");
    }
};

// The bytes of one serialised result with `size` bytes of payload.
inline std::vector<std::uint8_t> ResultBytes(k64s id, kSize size = 16)
{
    kResult result = kNULL;
    kResult_Construct(&result, id, 1, 1);
    // The attribute follows from the id, so id 7 carries 70 and a reader can tell which result it
    // received.
    kResult_SetAttr(result, 0, id * 10);
    kArray1 payload = kNULL;
    kArray1_Construct(&payload, kTYPE_8U, size);
    // The payload gets a size but no contents here, and has no release of its own; only the result
    // holding it is disposed of below.
    kResult_SetItem(result, 0, payload);
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    kMemory_Construct(&memory, nullptr, size + 256);
    kSerializer_Construct(&serializer, memory);
    kSerializer_Write(serializer, result);
    const auto* data = static_cast<const std::uint8_t*>(kMemory_Data(memory));
    // The bytes are copied out while the memory object still exists, because `data` points into
    // it. The count is the length it reports after the write, not the size + 256 requested above.
    std::vector<std::uint8_t> bytes(data, data + kMemory_Length(memory));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    kData_Dispose(result);
    return bytes;
}

// Any other data object, serialised.
inline std::vector<std::uint8_t> TextBytes(const char* text)
{
    kString string = kNULL;
    kString_Construct(&string, text);
    kMemory memory = kNULL;
    kSerializer serializer = kNULL;
    kMemory_Construct(&memory, nullptr, 256);
    kSerializer_Construct(&serializer, memory);
    kSerializer_Write(serializer, string);
    const auto* data = static_cast<const std::uint8_t*>(kMemory_Data(memory));
    std::vector<std::uint8_t> bytes(data, data + kMemory_Length(memory));
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    kData_Dispose(string);
    return bytes;
}

// A connection to a data channel on 127.0.0.1, made from `source` (host order).
class Sender {
public:
    // Never throws on a failed connection: the descriptor goes back to -1 and Connected() tells
    // the test.
    explicit Sender(std::uint32_t port, std::uint32_t source = kLoopbackAddress)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zero-initialised, so the source port stays 0 and the system picks a free one. Only the
        // source address is fixed by the bind; 0x7F000002, for example, would make the connection
        // come from 127.0.0.2.
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(kLoopbackAddress);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0
            || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
            Close();
        }
    }
    ~Sender() { Close(); }
    // A copy would close the same descriptor a second time.
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // One send may take only part of the bytes, so the loop continues from `done` until all are
    // handed over. An empty vector sends nothing and returns whether the sender is connected.
    bool Send(const std::vector<std::uint8_t>& bytes)
    {
        size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE could end the test program.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    // True when the peer has closed the connection (within `timeout_ms`).
    bool ClosedByPeer(int timeout_ms = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // A receive waits 20 ms at most, so the loop gets back to its deadline even when the peer
        // stays silent.
        timeval tv { 0, 20000 };
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        while (std::chrono::steady_clock::now() < end) {
            char byte;
            const ssize_t n = ::recv(fd_, &byte, 1, 0);
            // Zero is an orderly close, and an error such as a reset counts as closed too; only
            // the receive time-out keeps waiting. Bytes that do arrive are dropped. A Sender that
            // never connected also returns true here, so check Connected() first.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        return false;
    }

private:
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes a second call harmless: the destructor runs Close again after a failed constructor
        // has done so.
        fd_ = -1;
    }
    int fd_ = -1;
};

// Waits (processing events) until `condition` holds; false after `timeout_ms`.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // time-out of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Work queued to this thread runs only here, so a condition that depends on it would
        // otherwise never come true.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#endif
