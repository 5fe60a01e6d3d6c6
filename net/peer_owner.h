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

// Looks owners up for one batch of accepts: the TCP table is fetched once,
// at the first question, so the batch must have been accepted before it (a
// connection newer than the table is not found, and not refused).
class PeerOwners {
 public:
  // True when `accepted` is a loopback connection whose peer process runs as
  // another user than this process. A peer on another interface, or one
  // whose owner the system does not name (it has gone), is not refused
  // here; nor is any peer once the system turned out to name no owners.
  bool ownedByOtherUser(SOCKET accepted);

 private:
  bool fetchTable();
  // The owning process of the connection from `peer` to `local`.
  bool findOwner(const sockaddr_in& peer, const sockaddr_in& local, DWORD* pid,
                 bool* established) const;

  std::vector<char> table_;
  bool fetched_ = false;
};

// The process at the other end of a loopback connection, by its id; 0 when
// the system does not say (the peer is not on loopback, or has gone). Costs
// a fetch of the system's table of connections with their processes: for
// the rare moments that need it, such as opening a prompt.
DWORD peerProcessOf(SOCKET connection);

}  // namespace quayport

#endif  // QUAYPORT_NET_PEER_OWNER_H_
