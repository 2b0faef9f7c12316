// What a connection's peer has taken of the bytes written to it, as far as this side can tell.
#ifndef CORRA_SRC_TCPPEER_H
#define CORRA_SRC_TCPPEER_H

#include <atomic>
#include <corra/types.h>

namespace corra::net {

// The largest receive window the current peer has shown: its receive buffer when empty.
// Reset for each new connection.
using PeerWindow = std::atomic<k64u>;

// Bytes written to `fd` that the peer's program has not read yet: those it has not acknowledged,
// and those its receive window shows its system still holds (the window shrinks by what waits
// unread there, from the largest it has shown). A peer's system acknowledges what it buffers, so
// the acknowledgements alone would count a peer that never reads as taking its buffer's worth.
// The estimate errs towards bytes not taken: a window the peer has not yet advertised again
// counts as still full. False when the system cannot tell (a closed socket).
bool untakenBytes(int fd, PeerWindow& largestWindow, k64u* untaken);

// Bytes written to `fd` that the peer has not acknowledged yet; false when the system cannot tell.
bool unacknowledgedBytes(int fd, k64u* unacknowledged);

// Notes the window the peer announces now (at the start of a connection).
void notePeerWindow(int fd, PeerWindow& largestWindow);

} // namespace corra::net

#endif
