// Connections that have not authorized yet ("pending"): at most
// limits.maxPending of them at once, each for at most
// limits.pendingGraceMillis (time its own prompt is open not counted), and
// the oldest of them are the first to go when the process runs out of
// descriptors, so that a client that is allowed can still be answered. A
// client that has left AuthPending is never closed for any of this.
#ifndef QUAYPORT_NET_PENDING_H_
#define QUAYPORT_NET_PENDING_H_

#include "net/client.h"

namespace quayport {

// A new AuthPending client, at the end of clientList. False, having dropped
// it, when limits.maxPending are undecided already.
bool admitPending(const ClientRef& client);

// Drops the oldest pending client whose prompt is not open. False when there
// is none.
bool closeOldestPending();

// Drops the pending clients whose grace time ran out.
void closeExpiredPending();

// Bracket a prompt of the client's: its grace time stands still meanwhile.
void pausePendingClock(bbClient& client);
void resumePendingClock(bbClient& client);

// Plugin end.
void forgetPending();

}  // namespace quayport

#endif  // QUAYPORT_NET_PENDING_H_
