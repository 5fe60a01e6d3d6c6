// The bounds on queued output: all clients' queues together stay within
// limits.totalOutputBytes, and a client whose queue stays above
// limits.softOutputBytes for limits.softOutputMillis is dropped (its own hard
// bound, bbClient::kOutputQueueLimit, is kept by sendBytes).
//
// A client whose queue passes the total is not always the one to go: the
// client with the largest queue is dropped first, since it is the one that
// stopped reading longest ago. Dropping a client other than the one being
// sent to would pull it out of clientList under a walk that is sending, so
// inside an OutputFanOut such a client is only condemned (its queue freed at
// once, nothing more sent to it) and dropped when the fan-out ends.
#ifndef QUAYPORT_NET_OUTPUT_BOUND_H_
#define QUAYPORT_NET_OUTPUT_BOUND_H_

#include <cstddef>

#include "net/client.h"

namespace quayport {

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

// While one is alive, clients other than the one being sent to are
// condemned instead of dropped; the outermost one drops them as it ends.
class OutputFanOut {
 public:
  OutputFanOut();
  ~OutputFanOut();
  OutputFanOut(const OutputFanOut&) = delete;
  OutputFanOut& operator=(const OutputFanOut&) = delete;
};

// Plugin end: forgets every queue (their clients are being destroyed).
void forgetQueuedOutput();

}  // namespace quayport

#endif  // QUAYPORT_NET_OUTPUT_BOUND_H_
