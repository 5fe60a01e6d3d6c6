// Whose process is at the other end of an accepted loopback connection: only
// processes of the user the shell runs as are let in (unless
// limits.allowOtherUsers). Loopback TCP is open to every account on the
// machine, and a client may drive the user's desktop, read and write the
// user's files; the system's TCP table names the process that owns the
// peer's end, and that process's token names its user.
#ifndef QUAYPORT_NET_PEER_OWNER_H_
#define QUAYPORT_NET_PEER_OWNER_H_

#include <vector>

#include "platform/platform.h"

namespace quayport {

// What the owner checks keep between calls: this process's user, read once
// (it does not change while the plugin runs). One instance, peerOwnerState.
struct PeerOwnerState {
  std::vector<char> ownUser;  // a TOKEN_USER and its SID; empty: unknown
  bool ownUserRead = false;
};

// Looks owners up for one batch of accepts. On Windows the system's TCP
// table is fetched once, at the first question, so the batch must have been
// accepted before it (a connection newer than the table is not found, and is
// refused); the Linux layer answers for each connection alone, from what it
// looked up at its accept.
class PeerOwners {
 public:
  // True when `accepted` may become a client: a loopback peer only when the
  // system names its process and that process runs as this process's user;
  // a peer on another interface always (no table names its owner). A peer
  // whose owner cannot be named (its end has gone, reset before the
  // accept, or the system names no process) is refused: nothing of its runs.
  // Asks the same for every connection: no answer switches the check off.
  bool mayBecomeClient(SOCKET accepted);

 private:
  // The owning process of the peer's end of `accepted`, whose other end is
  // `peer` (on loopback).
  bool findOwner(SOCKET accepted, const sockaddr_in& peer, DWORD* pid);

#ifdef _WIN32
  std::vector<char> table_;
  bool fetched_ = false;
#endif
};

// The process at the other end of a loopback connection, by its id; 0 when
// the system does not say (the peer is not on loopback, or has gone). Costs
// a fetch of the system's table of connections with their processes (on
// Linux, the answer of a walk the layer began at accept, about this
// connection alone): for the moments that need it, such as opening a
// prompt, after the cheaper limits.
DWORD peerProcessOf(SOCKET connection);

}  // namespace quayport

#endif  // QUAYPORT_NET_PEER_OWNER_H_
