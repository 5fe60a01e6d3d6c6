// The bounds on queued output: all clients' queues together stay within
// limits.totalOutputBytes, and a client whose queue stays above
// limits.softOutputBytes for limits.softOutputMillis is dropped (its own hard
// bound, bbClient::kOutputQueueLimit, is kept by sendBytes).
//
// A client whose queue passes the total is not always the one to go: the
// client with the largest queue is dropped first, since it is the one that
// stopped reading longest ago. So a send may drop another client than the
// one it sends to: walks that send go over a list of references of their
// own (the fan-out does), never over clientList itself.
#ifndef QUAYPORT_NET_OUTPUT_BOUND_H_
#define QUAYPORT_NET_OUTPUT_BOUND_H_

#include <cstddef>
#include <set>
#include <utility>

#include "net/client.h"

namespace quayport {

// The bounds' bookkeeping, the runtime's (net/runtime.h).
struct OutputBounds {
  using SizeIndex = std::set<std::pair<size_t, bbClient*>>;
  size_t queuedTotal = 0;
  // Clients with a non-empty queue, by queue size: the largest is the last.
  SizeIndex bySize;
  // A queue that grows or shrinks moves its node (extracted and inserted
  // again, no allocation); one that empties leaves its node here for the next
  // queue that fills. So a reply queued behind others, or held for a framed
  // read, costs no malloc and free of a set node.
  SizeIndex::node_type spareNode;
  // Clients whose queue is over the soft bound.
  std::set<bbClient*> overSoft;
};

// Bytes queued for all clients together.
size_t totalQueuedOutput();

// Records that `client`'s outputQueue changed from `before` bytes to its
// present size. Every change of a queue goes through here.
void noteQueueChange(bbClient& client, size_t before);

// After output was queued for `sending`: drops it when its queue has been
// over the soft bound too long, and drops the clients with the largest queues
// while the total is over its bound. Returns false when `sending` was
// dropped.
bool enforceOutputBounds(bbClient& sending);

// Drops clients whose soft-bound time ran out without anything more being
// sent to them. Cheap when no queue is over the soft bound.
void sweepSoftBound();

// Plugin end: forgets every queue (their clients are being destroyed).
void forgetQueuedOutput();

}  // namespace quayport

#endif  // QUAYPORT_NET_OUTPUT_BOUND_H_
