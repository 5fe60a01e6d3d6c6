// Connections that have not authorized yet ("pending"): at most
// limits.maxPending of them at once, each for at most
// limits.pendingGraceMillis (time its own prompt is open not counted), and
// the oldest of them are the first to go when the process runs out of
// descriptors, so that a client that is allowed can still be answered. A
// client that has left AuthPending is never closed for any of this.
#ifndef QUAYPORT_NET_PENDING_H_
#define QUAYPORT_NET_PENDING_H_

#include <optional>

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

// One prompt's pause of its client's grace time: from pause to resume the
// time does not count. The pauses of one client nest (the outermost is first
// to pause and last to resume), and the time counts as one pause, from the
// first pause to the last resume.
class PendingPause {
 public:
  PendingPause() = default;
  // REQUIRES: resumed, or never paused.
  ~PendingPause();
  PendingPause(const PendingPause&) = delete;
  PendingPause& operator=(const PendingPause&) = delete;

  // REQUIRES: not paused now; the client outlives the pause.
  void pause(bbClient& client);
  // REQUIRES: paused, and the pauses of the client's begun after this one
  // resumed.
  void resume();

 private:
  bbClient* client_ = nullptr;  // null while not paused
  // When the client's first pause began: none for a pause inside another.
  std::optional<DWORD> pausedAt_;
};

// Plugin end.
void forgetPending();

}  // namespace quayport

#endif  // QUAYPORT_NET_PENDING_H_
