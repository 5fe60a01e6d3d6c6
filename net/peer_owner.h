// Whose process is at the other end of an accepted loopback connection: only
// processes of the user the shell runs as are let in (unless
// limits.allowOtherUsers). Loopback TCP is open to every account on the
// machine, and a client may drive the user's desktop, read and write the
// user's files; the system's TCP table names the process that owns the
// peer's end, and that process's token names its user.
#ifndef QUAYPORT_NET_PEER_OWNER_H_
#define QUAYPORT_NET_PEER_OWNER_H_

#include <vector>

#include "net/client.h"
#include "platform/platform.h"

namespace quayport {

// A pending client waits this long at most, unread, for the process at its
// other end to be named (awaitPeerProcess); one not named by then counts as
// unnamed (0), with the peers the system does not name.
constexpr DWORD kPeerNamingWaitMillis = 250;

// What the owner checks keep between calls. One instance, in peer_owner.cpp.
struct PeerOwnerState {
  // This process's user, read once (it does not change while the plugin
  // runs): a TOKEN_USER and its SID; empty: unknown.
  std::vector<char> ownUser;
  bool ownUserRead = false;

  // The clients whose reads wait until their peer's process is named, each
  // with the tick it began to wait.
  struct Waiting {
    ClientRef client;
    DWORD since;
  };
  std::vector<Waiting> waiting;
  bool layerPosts = false;  // the layer posts kPeerNamedMessage after walks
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

// Holds the reads of the pending client `client` (just adopted) until the
// process at its other end is named, for at most kPeerNamingWaitMillis, so
// that a prompt's question for that process (peerProcessOf) finds the answer
// ready and the GUI thread never waits for it. On Windows the system's table
// names the process from the start, so nothing waits; on Linux the layer
// names it on a worker thread begun at the accept, and posts
// kPeerNamedMessage to eventWindow when a walk ends.
void awaitPeerProcess(const ClientRef& client);

// On kPeerNamedMessage and each housekeeping tick: lets the waiting clients
// whose peer's process is named now, or that waited kPeerNamingWaitMillis,
// be read (releaseReads). Bounded by the clients waiting.
void peerProcessesNamed();

// The plugin ends: nothing waits any more and the layer posts nothing more.
void forgetPeerOwners();

}  // namespace quayport

#endif  // QUAYPORT_NET_PEER_OWNER_H_
