// Everything net/turns keeps between calls, in one record, the runtime's
// member `turns` (net/runtime.h; turns.cpp reaches it through turnState()):
// the queues of work put off, where the
// current turn stands, and the plugin's own timers. Nothing but net/turns.cpp
// reads or writes it; net/turns.h is the interface.
//
// GUI thread only.
#ifndef QUAYPORT_NET_TURN_STATE_H_
#define QUAYPORT_NET_TURN_STATE_H_

#include <chrono>
#include <deque>

#include "net/turns.h"
#include "platform/platform.h"

namespace quayport {

// A time of platform::nowMicros(), or a duration of it.
using TurnMicros = std::chrono::microseconds;

// Socket work put off: a notification (or one of the plugin's own events,
// queueSocketWork) for one socket, as socketWorkArrived would have run it.
struct PostedSocketWork {
  SOCKET socket;
  long event;
};

// One of the plugin's own timers, with when it falls due by the plugin's
// clock.
struct OwnTimer {
  static constexpr UINT_PTR kStopped = 0;
  UINT_PTR id = kStopped;
  TurnMicros period{};
  TurnMicros due{};
};

struct TurnState {
  // What a posted socket work does (setSocketWork).
  SocketWork socketWork = nullptr;

  // The work put off, one queue for each kind, drained in this order: first
  // resumableQueue, then socketQueue. Each takes its work from the front.
  //  - resumableQueue: pieces of runResumable that stopped or could not
  //    start. A new piece goes to the back; a piece that stops goes back to
  //    the front, since it was the front one (or ran at once).
  //  - socketQueue: socket work in arrival order (socketWorkArrived while
  //    work is put off, and queueSocketWork).
  // A socket notification never runs while a resumable piece waits, so a
  // piece always goes before the socket work that arrived after it, as it
  // would have run before it had nothing been put off.
  std::deque<ResumableWork> resumableQueue;
  std::deque<PostedSocketWork> socketQueue;

  bool deferring = false;     // new socket work is queued, a resume is armed
  bool turnEnded = false;     // shouldYield said yes in this turn
  bool resumePosted = false;  // a kResumeMessage is on its way
  int resumeDepth = 0;        // resumeWork calls in progress
  int measureDepth = 0;       // pieces of work being measured (nested)
  int boxesOpen = 0;          // modalMessageBox calls in progress

  TurnMicros turnStart{};  // when the piece being measured began
  TurnMicros spent{};      // work in this turn, up to turnStart
  TurnMicros lastEnd{};    // when the last measured piece ended
  // The budget checks (shouldYield) that take the turn as going on without
  // reading the clock; the last reading of it inside a piece, and the checks
  // since (their pace).
  int checksUnread = 0;
  TurnMicros lastRead{};
  int checksSinceRead = 0;

  OwnTimer resumeTimer;
  OwnTimer housekeeping;
  HHOOK messageHook = nullptr;  // set while work waits (watchWhileWaiting)
};

}  // namespace quayport

#endif  // QUAYPORT_NET_TURN_STATE_H_
