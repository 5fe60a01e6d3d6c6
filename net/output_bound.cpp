#include "net/output_bound.h"

#include <set>
#include <utility>
#include <vector>

#include "net/state.h"

namespace quayport {
namespace {

size_t queuedTotal = 0;
// Clients with a non-empty queue, by queue size: the largest is the last.
using SizeIndex = std::set<std::pair<size_t, bbClient*>>;
SizeIndex bySize;
// A queue that grows or shrinks moves its node (extracted and inserted
// again, no allocation); one that empties leaves its node here for the next
// queue that fills. So a reply queued behind others, or held for a framed
// read, costs no malloc and free of a set node.
SizeIndex::node_type spareNode;
// Clients whose queue is over the soft bound.
std::set<bbClient*> overSoft;

// Moves `client` in bySize from `before` bytes to `after`.
void moveInIndex(bbClient& client, size_t before, size_t after) {
  SizeIndex::node_type node;
  if (before > 0) {
    node = bySize.extract({before, &client});
  } else {
    node = std::move(spareNode);
  }
  if (after == 0) {
    if (!node.empty()) spareNode = std::move(node);
    return;
  }
  if (node.empty()) {
    bySize.insert({after, &client});
    return;
  }
  node.value() = {after, &client};
  bySize.insert(std::move(node));
}

bool softTimeRanOut(const bbClient& client, DWORD now) {
  return client.overSoft &&
         now - client.overSoftSince >= limits.softOutputMillis;
}

}  // namespace

size_t totalQueuedOutput() { return queuedTotal; }

void noteQueueChange(bbClient& client, size_t before) {
  size_t after = client.outputQueue.size();
  if (before == after) return;
  moveInIndex(client, before, after);
  queuedTotal = queuedTotal - before + after;
  if (after > limits.softOutputBytes) {
    if (!client.overSoft) {
      client.overSoft = true;
      client.overSoftSince = platform::tickCount();
      overSoft.insert(&client);
    }
  } else if (client.overSoft) {
    client.overSoft = false;
    overSoft.erase(&client);
  }
}

bool enforceOutputBounds(bbClient& sending) {
  // The clock is read only for a queue over the soft bound: not per reply.
  if (sending.overSoft && softTimeRanOut(sending, platform::tickCount())) {
    dropClient(sending);
    return false;
  }
  while (queuedTotal > limits.totalOutputBytes && !bySize.empty()) {
    bbClient& largest = *bySize.rbegin()->second;
    dropClient(largest);
  }
  return sending.life == ClientLife::kListed;
}

void sweepSoftBound() {
  if (overSoft.empty()) return;
  DWORD now = platform::tickCount();
  std::vector<bbClient*> late;
  for (bbClient* client : overSoft) {
    if (softTimeRanOut(*client, now)) late.push_back(client);
  }
  for (bbClient* client : late) dropClient(*client);
}

void forgetQueuedOutput() {
  queuedTotal = 0;
  bySize.clear();
  spareNode = SizeIndex::node_type();
  overSoft.clear();
}

}  // namespace quayport
