/*
 * Keeps a running total of queued bytes and an index of clients by queue size, and drops clients
 * by both. noteQueueChange updates them and stamps when a queue crosses the soft bound;
 * enforceOutputBounds, after a send, and sweepSoftBound act on that record.
 */
#include "net/output_bound.h"

#include <vector>

#include "net/runtime.h"
#include "net/state.h"

namespace quayport {
namespace {

OutputBounds& bounds() { return netRuntime().outputBounds; }

// Moves `client` in bounds().bySize from `before` bytes to `after`.
void moveInIndex(bbClient& client, size_t before, size_t after) {
  OutputBounds::SizeIndex::node_type node;
  if (before > 0) {
    // `before` must be the size the client is indexed under: with another, nothing is extracted
    // and its old entry stays behind.
    node = bounds().bySize.extract({before, &client});
  } else {
    node = std::move(bounds().spareNode);
  }
  if (after == 0) {
    if (!node.empty()) bounds().spareNode = std::move(node);
    return;
  }
  if (node.empty()) {
    bounds().bySize.insert({after, &client});
    return;
  }
  node.value() = {after, &client};
  bounds().bySize.insert(std::move(node));
}

bool softTimeRanOut(const bbClient& client, DWORD now) {
  // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
  return client.overSoft &&
         now - client.overSoftSince >= limits().softOutputMillis;
}

}  // namespace

size_t totalQueuedOutput() { return bounds().queuedTotal; }

void noteQueueChange(bbClient& client, size_t before) {
  size_t after = client.outputQueue.size();
  if (before == after) return;
  moveInIndex(client, before, after);
  bounds().queuedTotal = bounds().queuedTotal - before + after;
  if (after > limits().softOutputBytes) {
    // Further growth keeps the first crossing's tick; only falling to the bound or below ends the
    // period.
    if (!client.overSoft) {
      client.overSoft = true;
      client.overSoftSince = platform::tickCount();
      bounds().overSoft.insert(&client);
    }
  } else if (client.overSoft) {
    client.overSoft = false;
    bounds().overSoft.erase(&client);
  }
}

bool enforceOutputBounds(bbClient& sending) {
  // The clock is read only for a queue over the soft bound: not per reply.
  if (sending.overSoft && softTimeRanOut(sending, platform::tickCount())) {
    dropClient(sending);
    return false;
  }
  while (bounds().queuedTotal > limits().totalOutputBytes &&
         !bounds().bySize.empty()) {
    bbClient& largest = *bounds().bySize.rbegin()->second;
    dropClient(largest);
  }
  // `sending` may itself have been the largest.
  return sending.life == ClientLife::kListed;
}

void sweepSoftBound() {
  if (bounds().overSoft.empty()) return;
  DWORD now = platform::tickCount();
  // Collected first: a drop that changes overSoft would invalidate the iterator of a loop over it.
  std::vector<bbClient*> late;
  for (bbClient* client : bounds().overSoft) {
    if (softTimeRanOut(*client, now)) late.push_back(client);
  }
  for (bbClient* client : late) dropClient(*client);
}

void forgetQueuedOutput() { bounds() = OutputBounds(); }

}  // namespace quayport
