#include "net/pending.h"

#include <deque>
#include <vector>

#include "base/require.h"
#include "net/runtime.h"
#include "net/state.h"

namespace quayport {
namespace {

// The runtime's pending clients in accept order. Entries of clients that were
// decided or left are skipped and taken out as they are met.
std::deque<ClientRef>& pendingClients() { return netRuntime().pendingClients; }

bool stillPending(const bbClient& client) {
  return client.life == ClientLife::kListed && client.authState == AuthPending;
}

void purgeDecided() {
  std::deque<ClientRef> kept;
  for (ClientRef& client : pendingClients()) {
    if (stillPending(*client)) kept.push_back(std::move(client));
  }
  pendingClients().swap(kept);
}

bool graceRanOut(const bbClient& client, DWORD now) {
  // Only admitted clients are in pendingClients.
  QUAYPORT_REQUIRE(client.pendingSince.has_value());
  return client.promptsOpen == 0 &&
         now - *client.pendingSince >= limits().pendingGraceMillis;
}

}  // namespace

bool admitPending(const ClientRef& client) {
  client->pendingSince = platform::tickCount();
  if (pendingClients().size() >= static_cast<size_t>(limits().maxPending)) {
    purgeDecided();
  }
  if (pendingClients().size() >= static_cast<size_t>(limits().maxPending)) {
    dropClient(*client);
    return false;
  }
  pendingClients().push_back(client);
  return true;
}

bool closeOldestPending() {
  for (auto entry = pendingClients().begin();
       entry != pendingClients().end();) {
    ClientRef client = *entry;
    if (!stillPending(*client)) {
      entry = pendingClients().erase(entry);
      continue;
    }
    if (client->promptsOpen > 0) {
      ++entry;
      continue;
    }
    pendingClients().erase(entry);
    dropClient(*client);
    return true;
  }
  return false;
}

void closeExpiredPending() {
  DWORD now = platform::tickCount();
  // Every pending client is looked at (at most limits().maxPending, once a
  // second): grace times do not run out in accept order, since a client's
  // stands still while its prompt is open and resumes later than those of
  // the clients behind it.
  std::deque<ClientRef> kept;
  std::vector<ClientRef> late;
  for (ClientRef& client : pendingClients()) {
    if (!stillPending(*client)) continue;
    if (graceRanOut(*client, now)) {
      late.push_back(std::move(client));
    } else {
      kept.push_back(std::move(client));
    }
  }
  pendingClients().swap(kept);
  for (const ClientRef& client : late) dropClient(*client);
}

PendingPause::~PendingPause() { QUAYPORT_REQUIRE(client_ == nullptr); }

void PendingPause::pause(bbClient& client) {
  QUAYPORT_REQUIRE(client_ == nullptr);
  client_ = &client;
  if (client.promptsOpen++ == 0) pausedAt_ = platform::tickCount();
}

void PendingPause::resume() {
  QUAYPORT_REQUIRE(client_ != nullptr && client_->promptsOpen > 0);
  bbClient& client = *client_;
  client_ = nullptr;
  --client.promptsOpen;
  // Only the outermost pause has a start, and it resumes last.
  QUAYPORT_REQUIRE(pausedAt_.has_value() == (client.promptsOpen == 0));
  if (!pausedAt_) return;
  DWORD paused = platform::tickCount() - *pausedAt_;
  pausedAt_.reset();
  // A client never admitted as pending has no grace time to move on.
  if (client.pendingSince) *client.pendingSince += paused;
}

void forgetPending() { pendingClients().clear(); }

}  // namespace quayport
