/*
 * Plays the server's side of the control protocol on one background thread, which serves one
 * connection at a time. For each request the thread reads a 16-byte header and the payload, has
 * Answer build the reply, records the request, waits out a scripted delay and sends the reply
 * whole or in pieces. `mutex_` guards the script and the record, which test threads change and
 * read meanwhile. `arrived_` wakes tests waiting for requests or closed connections, while
 * `stopped_` cuts delays and pauses short at destruction. The free functions encode and decode the
 * wire's integers and text and open loopback sockets.
 */
#include "FakeServer.h"

#include "WireProtocol.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fake {

// Least significant byte first: 0x0102 becomes 02 01 and six zero bytes.
void Put64(Bytes& bytes, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Always adds exactly `width` bytes: shorter text is padded with zeros, longer text is cut and
// then has no terminating zero.
void PutText(Bytes& bytes, const std::string& text, size_t width)
{
    Bytes field(width, 0);
    for (size_t i = 0; i < text.size() && i < width; ++i)
        field[i] = static_cast<std::uint8_t>(text[i]);
    bytes.insert(bytes.end(), field.begin(), field.end());
}

// The inverse of Put64; the caller must supply at least 8 readable bytes.
std::uint64_t Get64(const std::uint8_t* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// `size` is written as given, even if it disagrees with the bytes that follow, so a test can
// announce more than it sends.
Bytes RawReply(std::uint64_t size, std::uint64_t id, std::int64_t status, const Bytes& fields)
{
    Bytes bytes;
    Put64(bytes, size);
    Put64(bytes, id);
    Put64(bytes, static_cast<std::uint64_t>(status));
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    return bytes;
}

Bytes Reply(std::uint64_t id, std::int64_t status, const Bytes& fields)
{
    // 24 covers the size, id and status words, so a reply with one 8-byte field announces 32.
    return RawReply(24 + fields.size(), id, status, fields);
}

namespace {

// Loops because recv may return only part of what was asked. False means the peer closed or the
// read failed; a size of 0 succeeds without reading, as for a request without payload.
bool ReadAll(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

sockaddr_in LoopbackAddress(std::uint32_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A listener on a free port of 127.0.0.1; throws, naming `who`, when there is none.
int ListenOnLoopback(int backlog, std::uint32_t* port, const char* who)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, which getsockname then reports.
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(std::string(who) + ": cannot listen");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace

bool SendAll(int fd, const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Binding before connecting fixes the source address the peer sees, so a test can pose as another
// loopback host. Addresses and port are in host order, and the caller closes the returned
// descriptor.
int ConnectFrom(std::uint32_t source, std::uint32_t destination, std::uint32_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(source);
    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(destination);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

UnansweredPort::UnansweredPort()
{
    listenFd_ = ListenOnLoopback(0, &port_, "UnansweredPort");
    // A backlog of 0 still queues one connection; a few more make sure the queue is full.
    const sockaddr_in address = LoopbackAddress(port_);
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, since a connect that finds the queue full would otherwise hold up the
        // constructor. Its result does not matter; the descriptors stay open to keep their places
        // in the queue.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0)
            continue;
        [[maybe_unused]] const int started
            = ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        fillers_.push_back(filler);
    }
}

UnansweredPort::~UnansweredPort()
{
    for (int filler : fillers_)
        ::close(filler);
    ::close(listenFd_);
}

FakeServer::FakeServer()
{
    // Listening starts before the thread does, so Port() is valid and clients can already queue
    // when the constructor returns.
    listenFd_ = ListenOnLoopback(4, &port_, "FakeServer");
    thread_ = std::thread([this] { Serve(); });
}

FakeServer::~FakeServer()
{
    {
        // Setting the flag under the mutex keeps a waiter from checking it, missing the
        // notification and sleeping on.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    // The two shutdowns wake the thread from accept and recv. The listener is closed only after
    // the join, so the thread never uses a closed descriptor.
    Disconnect();
    thread_.join();
    ::close(listenFd_);
}

// Only shuts the socket down; the serving thread then sees its read or send fail and closes the
// descriptor itself.
void FakeServer::Disconnect()
{
    const int fd = clientFd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void FakeServer::On(std::uint64_t id, Handler handler)
{
    std::lock_guard lock(mutex_);
    handlers_[id] = std::move(handler);
}

void FakeServer::SetDevices(std::vector<Device> devices)
{
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void FakeServer::SetReplyDelay(std::uint64_t id, int delay_ms)
{
    std::lock_guard lock(mutex_);
    replyDelays_ms_[id] = delay_ms;
}

void FakeServer::SetTrickle(size_t pieceBytes, int pause_ms, size_t leadBytes)
{
    std::lock_guard lock(mutex_);
    // Each reply reads these settings once when its sending begins, so a change affects later
    // replies only.
    tricklePiece_ = pieceBytes;
    tricklePause_ms_ = pause_ms;
    trickleLead_ = leadBytes;
}

std::vector<Request> FakeServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeServer::Count(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const Request& request : requests_)
        count += request.id == id;
    return count;
}

// Counts all requests since construction, not just those after the call, and returns true at once
// if there are already enough; false means the wait timed out.
bool FakeServer::WaitFor(std::uint64_t id, size_t count, int timeout_ms) const
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        size_t seen = 0;
        for (const Request& request : requests_)
            seen += request.id == id;
        return seen >= count;
    });
}

bool FakeServer::WaitForClosedConnections(size_t count, int timeout_ms) const
{
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(
        lock, std::chrono::milliseconds(timeout_ms), [&] { return closedConnections_ >= count; });
}

size_t FakeServer::ClosedConnections() const
{
    std::lock_guard lock(mutex_);
    return closedConnections_;
}

void FakeServer::Serve()
{
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        clientFd_ = fd;
        while (!stopping_ && ServeConnection(fd)) { }
        // Cleared before the close, so that a later Disconnect does not pick up a number the
        // kernel may have given to another socket.
        clientFd_ = -1;
        ::close(fd);
        {
            std::lock_guard lock(mutex_);
            ++closedConnections_;
        }
        arrived_.notify_all();
    }
}

// Serves one request; false tells Serve to close the connection.
bool FakeServer::ServeConnection(int fd)
{
    std::uint8_t header[16];
    if (!ReadAll(fd, header, sizeof(header)))
        return false;
    Request request;
    request.size = Get64(header);
    request.id = Get64(header + 8);
    // The size includes the header, so less than 16 would wrap around in the subtraction below; 32
    // leaves a 16-byte payload. Anything above 64 MiB ends the connection before memory is set
    // aside for it.
    if (request.size < 16 || request.size > (64u << 20))
        return false;
    request.payload.resize(request.size - 16);
    if (!ReadAll(fd, request.payload.data(), request.payload.size()))
        return false;
    const Bytes reply = Answer(request);
    {
        std::unique_lock lock(mutex_);
        // Recorded after the handler has run but before any byte of the reply goes out, so a
        // client that has its reply can count on the request being in the record.
        requests_.push_back(request);
        arrived_.notify_all();
        auto delay = replyDelays_ms_.find(request.id);
        if (delay != replyDelays_ms_.end()
            && stopped_.wait_for(
                lock, std::chrono::milliseconds(delay->second), [this] { return stopping_.load(); }))
            return false;
    }
    // An empty reply sends nothing but keeps the connection open for the next request.
    return reply.empty() || SendReply(fd, reply);
}

bool FakeServer::SendReply(int fd, const Bytes& reply)
{
    size_t piece = 0;
    size_t lead = 0;
    std::chrono::milliseconds pause {};
    {
        std::lock_guard lock(mutex_);
        piece = tricklePiece_;
        // With a piece size of 0 the lead is the whole reply, so the loop below, which could not
        // advance by 0 bytes, never runs.
        lead = piece == 0 ? reply.size() : std::min(trickleLead_, reply.size());
        pause = std::chrono::milliseconds(tricklePause_ms_);
    }
    auto sendRange = [&](size_t from, size_t count) {
        return SendAll(
            fd, Bytes(reply.begin() + std::ptrdiff_t(from), reply.begin() + std::ptrdiff_t(from + count)));
    };
    if (!sendRange(0, lead))
        return false;
    for (size_t sent = lead; sent < reply.size();) {
        // No pause comes before the very first byte. A 24-byte reply sent a byte at a time with no
        // lead has 23 pauses: at 300 ms each, 6.9 s.
        if (sent > 0) {
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, pause, [this] { return stopping_.load(); }))
                return false;
        }
        const size_t count = std::min(piece, reply.size() - sent);
        if (!sendRange(sent, count))
            return false;
        sent += count;
    }
    return true;
}

Bytes FakeServer::Answer(const Request& request)
{
    Handler handler;
    std::vector<Device> devices;
    {
        // Copies the handler and devices so the lock is free while the handler runs; a handler may
        // thus call the server's own methods.
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(request.id);
        if (it != handlers_.end())
            handler = it->second;
        devices = devices_;
    }
    // A registered handler takes precedence over the built-in device answers.
    if (handler)
        return handler(request);
    if (request.id == kCmdListDevices) {
        Bytes fields;
        Put64(fields, devices.size());
        for (const Device& device : devices)
            Put64(fields, device.id);
        return Reply(request.id, 1, fields);
    }
    if (request.id == kCmdGetDeviceInfo && request.payload.size() == 8) {
        const std::uint64_t id = Get64(request.payload.data());
        for (const Device& device : devices) {
            if (device.id != id)
                continue;
            Bytes fields;
            Put64(fields, device.id);
            PutText(fields, device.model, 32);
            Put64(fields, device.type);
            Put64(fields, device.isServer);
            // Fills the fields up to 296 bytes (8 + 32 + 8 + 8 + 240), the same length as the
            // refusal for an unknown device.
            fields.resize(fields.size() + 240, 0xEE);
            return Reply(request.id, 1, fields);
        }
        return Reply(request.id, 0, Bytes(296, 0));
    }
    // Unknown to the script: the server's answer to a command it does not recognise.
    return Reply(request.id, -998);
}

void ConnectBackTarget::Answer(FakeServer& server, std::uint64_t command)
{
    // The handler keeps a pointer to this target, which must therefore outlive any request the
    // server may still answer.
    server.On(command, [this](const Request& request) {
        if (request.payload.size() == 16) {
            const std::uint8_t* p = request.payload.data();
            // Bytes 7F 00 00 01 give 0x7F000001, host order, ready for ConnectFrom. A payload of
            // another size leaves address and port as they were but is still answered.
            address = (std::uint32_t(p[4]) << 24) | (std::uint32_t(p[5]) << 16) | (std::uint32_t(p[6]) << 8)
                | p[7];
            port = static_cast<std::uint32_t>(Get64(p + 8));
        }
        return Reply(request.id, status);
    });
}

} // namespace fake
