#include "net/output_bound.h"

#include <set>
#include <vector>

#include "net/state.h"

namespace quayport {
namespace {

size_t queuedTotal = 0;
// Clients with a non-empty queue, by queue size: the largest is the last.
std::set<std::pair<size_t, bbClient*>> bySize;
// Clients whose queue is over the soft bound.
std::set<bbClient*> overSoft;

bool softTimeRanOut(const bbClient& client, DWORD now) {
  return client.overSoft &&
         now - client.overSoftSince >= limits.softOutputMillis;
}

}  // namespace

size_t totalQueuedOutput() { return queuedTotal; }

void noteQueueChange(bbClient& client, size_t before) {
  size_t after = client.outputQueue.size();
  if (before == after) return;
  if (before > 0) bySize.erase({before, &client});
  if (after > 0) bySize.insert({after, &client});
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
  if (softTimeRanOut(sending, platform::tickCount())) {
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
  overSoft.clear();
}

}  // namespace quayport
