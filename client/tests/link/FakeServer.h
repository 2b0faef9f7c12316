// A scripted stand-in for the server's control port on 127.0.0.1 (ephemeral port).
// Each request is read whole and handed to the handler registered for its command
// id; the handler returns the reply bytes (nothing: no reply at all). Devices for the
// link's discovery at connect are answered from a configurable list.
#ifndef TAVIN_TESTS_FAKESERVER_H
#define TAVIN_TESTS_FAKESERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake {

using Bytes = std::vector<std::uint8_t>;

struct Request {
    std::uint64_t size = 0;
    std::uint64_t id = 0;
    Bytes payload;
};

struct Device {
    std::uint64_t id;
    std::uint64_t type;
    std::string model;
    std::uint64_t isServer;
};

void Put64(Bytes& bytes, std::uint64_t value);
void PutText(Bytes& bytes, const std::string& text, size_t width);
std::uint64_t Get64(const std::uint8_t* bytes);
// A reply: u64 24 + fields, u64 id, i64 status, the fields.
Bytes Reply(std::uint64_t id, std::int64_t status, const Bytes& fields = {});
// A reply whose size field says `size`, whatever follows.
Bytes RawReply(std::uint64_t size, std::uint64_t id, std::int64_t status, const Bytes& fields = {});

class FakeServer {
public:
    using Handler = std::function<Bytes(const Request&)>;

    FakeServer();
    ~FakeServer();

    std::uint32_t Port() const { return port_; }
    void On(std::uint64_t id, Handler handler);
    void SetDevices(std::vector<Device> devices);
    // Replies from now on go out as a server that trickles them: the first `leadBytes` at
    // once, then `pieceBytes` at a time with `pause_ms` between pieces. 0 bytes: whole.
    void SetTrickle(size_t pieceBytes, int pause_ms, size_t leadBytes = 0);
    // Replies to command `id` go out `delay_ms` after its request arrived, as from a server slow
    // to answer it (a stop of the fake server ends the wait).
    void SetReplyDelay(std::uint64_t id, int delay_ms);

    std::vector<Request> Requests() const;
    size_t Count(std::uint64_t id) const;
    // Waits until `count` requests of command `id` have arrived.
    bool WaitFor(std::uint64_t id, size_t count, int timeout_ms = 5000) const;
    // Drops the current connection, as a server that went away.
    void Disconnect();
    // Waits until `count` connections have ended (the client closed them, or Disconnect).
    bool WaitForClosedConnections(size_t count, int timeout_ms = 5000) const;
    size_t ClosedConnections() const;

private:
    void Serve();
    bool ServeConnection(int fd);
    Bytes Answer(const Request& request);
    bool SendReply(int fd, const Bytes& reply);

    int listenFd_ = -1;
    std::uint32_t port_ = 0;
    std::atomic<int> clientFd_ { -1 };
    std::atomic<bool> stopping_ { false };
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::condition_variable stopped_;
    size_t tricklePiece_ = 0;
    size_t trickleLead_ = 0;
    int tricklePause_ms_ = 0;
    std::map<std::uint64_t, Handler> handlers_;
    std::map<std::uint64_t, int> replyDelays_ms_;
    std::vector<Device> devices_;
    std::vector<Request> requests_;
    size_t closedConnections_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 whose listener never accepts and whose accept queue is full: the kernel
// drops every further SYN, so a connect to it gets no answer until its own time-out.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    std::uint32_t Port() const { return port_; }

private:
    int listenFd_ = -1;
    std::uint32_t port_ = 0;
    std::vector<int> fillers_;
};

// Connects from `source` (a 127.x.y.z host-order address) to 127.0.0.1:port; -1 on failure.
int ConnectFrom(std::uint32_t source, std::uint32_t destination, std::uint32_t port);
bool SendAll(int fd, const Bytes& bytes);

// Where a start request (the event channel's, the health link's) asks the server to connect
// back to, noted as each arrives.
struct ConnectBackTarget {
    std::atomic<std::uint32_t> address { 0 };
    std::atomic<std::uint32_t> port { 0 };
    // What the start request is answered with (1: started).
    std::atomic<std::int64_t> status { 1 };

    // Answers the start request `command` of `server` with `status`, noting the address and port
    // it names (u32 address, big-endian, after 4 bytes; u64 port).
    void Answer(FakeServer& server, std::uint64_t command);
};

} // namespace fake

#endif
