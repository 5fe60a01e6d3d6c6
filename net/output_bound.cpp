#include "net/output_bound.h"

#include <set>
#include <utility>
#include <vector>

#include "net/state.h"

namespace quayport {
namespace {

size_t queuedTotal = 0;
// Clients with a non-empty queue, by queue size: the largest is the last.
std::set<std::pair<size_t, bbClient*>> bySize;
// Clients whose queue is over the soft bound.
std::set<bbClient*> overSoft;
int fanOutDepth = 0;
std::vector<ClientRef> condemned;

// Never 0, which means "not over the soft bound".
DWORD softClockNow() {
  DWORD now = GetTickCount();
  return now == 0 ? 1 : now;
}

bool softTimeRanOut(const bbClient& client, DWORD now) {
  return client.overSoftSince != 0 &&
         now - client.overSoftSince >= limits.softOutputMillis;
}

void dropOrCondemn(bbClient& client, const bbClient* sending) {
  if (fanOutDepth == 0 || &client == sending) {
    dropClient(client);
    return;
  }
  ClientRef ref = findClient(client.socket);
  if (!ref || ref.get() != &client) {
    dropClient(client);
    return;
  }
  size_t before = client.outputQueue.size();
  client.outputQueue.clear();
  client.outputQueue.shrink_to_fit();
  noteQueueChange(client, before);
  client.condemned = true;
  condemned.push_back(std::move(ref));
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
    if (client.overSoftSince == 0) {
      client.overSoftSince = softClockNow();
      overSoft.insert(&client);
    }
  } else if (client.overSoftSince != 0) {
    client.overSoftSince = 0;
    overSoft.erase(&client);
  }
}

bool enforceOutputBounds(bbClient& sending) {
  if (softTimeRanOut(sending, softClockNow())) {
    dropClient(sending);
    return false;
  }
  while (queuedTotal > limits.totalOutputBytes && !bySize.empty()) {
    bbClient& largest = *bySize.rbegin()->second;
    dropOrCondemn(largest, &sending);
  }
  return sending.life == ClientLife::kListed && !sending.condemned;
}

void sweepSoftBound() {
  if (overSoft.empty()) return;
  DWORD now = softClockNow();
  std::vector<bbClient*> late;
  for (bbClient* client : overSoft) {
    if (softTimeRanOut(*client, now)) late.push_back(client);
  }
  for (bbClient* client : late) dropOrCondemn(*client, nullptr);
}

OutputFanOut::OutputFanOut() { ++fanOutDepth; }

OutputFanOut::~OutputFanOut() {
  if (--fanOutDepth > 0) return;
  std::vector<ClientRef> due;
  due.swap(condemned);
  for (const ClientRef& client : due) dropClient(*client);
}

void forgetQueuedOutput() {
  queuedTotal = 0;
  bySize.clear();
  overSoft.clear();
}

}  // namespace quayport
