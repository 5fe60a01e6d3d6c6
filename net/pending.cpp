#include "net/pending.h"

#include <deque>

#include "net/state.h"

namespace quayport {
namespace {

// Pending clients in accept order. Entries of clients that were decided or
// left are skipped and taken out as they are met.
std::deque<ClientRef> pendingClients;

bool stillPending(const bbClient& client) {
  return client.life == ClientLife::kListed && client.authState == AuthPending;
}

void purgeDecided() {
  std::deque<ClientRef> kept;
  for (ClientRef& client : pendingClients) {
    if (stillPending(*client)) kept.push_back(std::move(client));
  }
  pendingClients.swap(kept);
}

bool graceRanOut(const bbClient& client, DWORD now) {
  return client.promptsOpen == 0 &&
         now - client.pendingSince >= limits.pendingGraceMillis;
}

}  // namespace

bool admitPending(const ClientRef& client) {
  client->pendingSince = platform::tickCount();
  if (pendingClients.size() >= static_cast<size_t>(limits.maxPending)) {
    purgeDecided();
  }
  if (pendingClients.size() >= static_cast<size_t>(limits.maxPending)) {
    dropClient(*client);
    return false;
  }
  pendingClients.push_back(client);
  return true;
}

bool closeOldestPending() {
  for (auto entry = pendingClients.begin(); entry != pendingClients.end();) {
    ClientRef client = *entry;
    if (!stillPending(*client)) {
      entry = pendingClients.erase(entry);
      continue;
    }
    if (client->promptsOpen > 0) {
      ++entry;
      continue;
    }
    pendingClients.erase(entry);
    dropClient(*client);
    return true;
  }
  return false;
}

void closeExpiredPending() {
  DWORD now = platform::tickCount();
  // Grace times run out in accept order, but for the paused ones: walk
  // while the front has run out or is decided, then look no further than
  // the first that has not.
  while (!pendingClients.empty()) {
    ClientRef client = pendingClients.front();
    if (stillPending(*client) && !graceRanOut(*client, now)) {
      if (client->promptsOpen == 0) break;
      // A prompt holds it: check the ones behind it too.
      for (size_t i = 1; i < pendingClients.size(); ++i) {
        ClientRef later = pendingClients[i];
        if (stillPending(*later) && graceRanOut(*later, now)) {
          dropClient(*later);
        }
      }
      return;
    }
    pendingClients.pop_front();
    if (stillPending(*client)) dropClient(*client);
  }
}

void pausePendingClock(bbClient& client) {
  if (client.promptsOpen++ == 0) client.pausedAt = platform::tickCount();
}

void resumePendingClock(bbClient& client) {
  if (--client.promptsOpen == 0) {
    client.pendingSince += platform::tickCount() - client.pausedAt;
  }
}

void forgetPending() { pendingClients.clear(); }

}  // namespace quayport
