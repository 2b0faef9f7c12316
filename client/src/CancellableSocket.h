// A client socket whose waits a cancel token can end from another thread, and the one owner of
// both the socket and the token's interrupt that shuts it down: the interrupt is cleared before
// the socket is destroyed, however it goes (a link closed as out of step, an exception, the
// owner's end), so a Cancel never reaches a socket that is gone.
#ifndef TAVIN_CLIENT_CANCELLABLESOCKET_H
#define TAVIN_CLIENT_CANCELLABLESOCKET_H

#include <corra/ObjectHolder.h>
#include <corra/types.h>

class CancelToken;

class CancellableSocket {
public:
    CancellableSocket() = default;
    ~CancellableSocket() { Reset(); }
    CancellableSocket(const CancellableSocket&) = delete;
    CancellableSocket& operator=(const CancellableSocket&) = delete;

    // Makes the socket (anything held is destroyed first). Until DetachCancel or Reset,
    // `cancel` (may be null) shuts it down, from any thread; at once when cancelled already.
    kStatus Construct(CancelToken* cancel);
    // From now on a Cancel no longer touches the socket.
    void DetachCancel();
    // Detaches the cancel, then destroys the socket.
    void Reset();

    bool IsValid() const { return socket_.IsValid(); }
    kTcp Get() const { return socket_.Get(); }
    operator kTcp() const { return socket_.Get(); }

private:
    ObjectHolder socket_;
    CancelToken* cancel_ = nullptr;
};

#endif
