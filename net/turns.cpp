#include "net/turns.h"

#include <utility>

#include "net/runtime.h"
#include "net/state.h"
#include "net/turn_state.h"

namespace quayport {
namespace {

// What the turns keep (net/turn_state.h), the runtime's part; every
// function here reaches it through turnState(). REQUIRES: a runtime exists.
TurnState& turnState() { return netRuntime().turns; }

TurnMicros now() {
  return TurnMicros(static_cast<TurnMicros::rep>(platform::nowMicros()));
}

// Work that starts this long after the last piece ended starts a new turn:
// the thread was idle or busy with the shell's messages meanwhile.
constexpr TurnMicros kIdleGap = std::chrono::milliseconds(2);

void startTurn() {
  TurnState& turns = turnState();
  turns.spent = TurnMicros{};
  turns.turnStart = now();
  turns.turnEnded = false;
  turns.lastRead = turns.turnStart;
  turns.checksSinceRead = 0;
  turns.checksUnread = 0;
}

// Measures the outermost piece of work that runs inside it.
class Measure {
 public:
  Measure() {
    TurnState& turns = turnState();
    if (turns.measureDepth++ != 0) return;
    TurnMicros start = now();
    if (start - turns.lastEnd > kIdleGap) startTurn();
    turns.turnStart = start;
    // The first check inside a piece reads the clock: the pace measured
    // before it says nothing of the work this piece does.
    turns.lastRead = start;
    turns.checksSinceRead = 0;
    turns.checksUnread = 0;
  }
  ~Measure() {
    TurnState& turns = turnState();
    if (--turns.measureDepth != 0) return;
    turns.lastEnd = now();
    turns.spent += turns.lastEnd - turns.turnStart;
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
};

// The work of this turn up to `at` (now).
TurnMicros spentBy(TurnMicros at) {
  const TurnState& turns = turnState();
  TurnMicros total = turns.spent;
  if (turns.measureDepth > 0) total += at - turns.turnStart;
  return total;
}

void setOwnTimer(OwnTimer& timer) {
  timer.due = now() + timer.period;
  if (eventWindow()) {
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(timer.period);
    SetTimer(eventWindow(), timer.id, static_cast<UINT>(millis.count()),
             nullptr);
  }
}

// Sets again, so that it no longer counts as due, each of the plugin's own
// timers that is due by our clock; the housekeeping timer's message is
// posted instead. True when one was.
bool settleOwnTimers() {
  TurnState& turns = turnState();
  TurnMicros at = now();
  bool settled = false;
  if (turns.resumeTimer.id != OwnTimer::kStopped &&
      at >= turns.resumeTimer.due) {
    setOwnTimer(turns.resumeTimer);
    settled = true;
  }
  if (turns.housekeeping.id != OwnTimer::kStopped &&
      at >= turns.housekeeping.due) {
    setOwnTimer(turns.housekeeping);
    if (eventWindow()) {
      PostMessageA(eventWindow(), WM_TIMER, turns.housekeeping.id, 0);
    }
    settled = true;
  }
  return settled;
}

// Whether the shell's input, paint or own timers wait, those of `taken`
// left out (a paint being handled now). A timer that is due may be one of
// the plugin's: those are set again and the question asked again.
bool shellMessagesWait(UINT taken = 0) {
  const UINT shell = (QS_INPUT | QS_PAINT | QS_TIMER) & ~taken;
  DWORD waiting = HIWORD(GetQueueStatus(shell)) & shell;
  if ((waiting & (QS_INPUT | QS_PAINT)) != 0) return true;
  if ((waiting & QS_TIMER) == 0) return false;
  if (!settleOwnTimers()) return true;
  return (HIWORD(GetQueueStatus(shell)) & shell) != 0;
}

// Every message the thread's loops take (the shell's, the plugin's, those
// of a box's modal loop) passes here before it is dispatched: the first
// after which nothing of the shell's waits has the work resume next.
LRESULT CALLBACK watchMessages(int code, WPARAM wParam, LPARAM lParam) {
  LRESULT result =
      CallNextHookEx(turnState().messageHook, code, wParam, lParam);
  if (code == HC_ACTION && (wParam & PM_REMOVE) != 0 && lParam != 0) {
    const MSG* taken = reinterpret_cast<const MSG*>(lParam);
    messageTaken(taken->message == WM_PAINT ? QS_PAINT : 0);
  }
  return result;
}

// The hook is there only while work waits for the shell's messages to go
// and no resume is on its way: a hook costs every message taken (under wine
// a call to its server each), so it must not stay for the plugin's life.
void watchWhileWaiting() {
  TurnState& turns = turnState();
  bool wanted =
      turns.deferring && !turns.resumePosted && turns.socketWork != nullptr;
  if (wanted && !turns.messageHook) {
    turns.messageHook = SetWindowsHookExA(WH_GETMESSAGE, watchMessages, nullptr,
                                          GetCurrentThreadId());
  } else if (!wanted && turns.messageHook) {
    UnhookWindowsHookEx(turns.messageHook);
    turns.messageHook = nullptr;
  }
}

// Once the budget is spent with nothing of the shell's waiting, the turn goes
// on and the question is asked again after this much more work, so that a
// timer of the shell's that falls due meanwhile waits no longer than that.
constexpr TurnMicros kAskAgainAfter = std::chrono::milliseconds(1);

// True when by `at` (now) the budget is spent and the shell's messages wait
// (a new turn starts when the work resumes).
bool turnOverAt(TurnMicros at) {
  if (spentBy(at) < kTurnBudget) return false;
  if (shellMessagesWait()) {
    startTurn();
    return true;
  }
  TurnState& turns = turnState();
  turns.spent = kTurnBudget - kAskAgainAfter;
  turns.turnStart = at;
  return false;
}

// Outside a piece of work nothing is measured, so the clock is read only
// inside one.
bool turnOver() {
  const TurnState& turns = turnState();
  return turnOverAt(turns.measureDepth > 0 ? now() : turns.turnStart);
}

// A framed read asks shouldYield after every text and a fan-out after every
// send, each a microsecond or so of work, so that reading the clock at each
// would be a good share of it (on some machines the clock is a system call).
// So after a check that found the turn going on, as many checks take it as
// going on without reading the clock as would use at most half of what is
// left of the budget at the pace of the checks since the last reading, and
// never more than this many.
constexpr int kMostChecksUnread = 8;

int checksLeftUnread(TurnMicros at, TurnMicros pace) {
  TurnMicros left = kTurnBudget - spentBy(at);
  if (left <= TurnMicros{}) return 0;
  if (pace <= TurnMicros{}) return kMostChecksUnread;
  auto checks = (left / 2) / pace;
  return checks < kMostChecksUnread ? static_cast<int>(checks)
                                    : kMostChecksUnread;
}

// The resume timer comes after the shell's input and paint: whatever else
// happens, work is taken up again by then.
void armResumeTimer() {
  OwnTimer& timer = turnState().resumeTimer;
  timer.id = kResumeTimerId;
  timer.period = std::chrono::milliseconds(USER_TIMER_MINIMUM);
  setOwnTimer(timer);
}

void startDeferring() {
  TurnState& turns = turnState();
  if (!turns.deferring) armResumeTimer();
  turns.deferring = true;
  watchWhileWaiting();
}

void stopDeferring() {
  TurnState& turns = turnState();
  turns.deferring = false;
  watchWhileWaiting();
  if (turns.resumeTimer.id != OwnTimer::kStopped && eventWindow()) {
    KillTimer(eventWindow(), kResumeTimerId);
  }
  turns.resumeTimer.id = OwnTimer::kStopped;
}

void runSocketWork(SOCKET socket, long event) {
  Measure measure;
  SocketWork work = turnState().socketWork;
  if (work) work(socket, event);
}

bool anyWorkQueued() {
  const TurnState& turns = turnState();
  return !turns.resumableQueue.empty() || !turns.socketQueue.empty();
}

// Runs the front piece of resumableQueue; returns false when it stopped and
// is kept at the front.
bool runFrontResumable() {
  TurnState& turns = turnState();
  ResumableWork work = std::move(turns.resumableQueue.front());
  turns.resumableQueue.pop_front();
  bool done;
  {
    Measure measure;
    done = work();
  }
  if (!done) turnState().resumableQueue.push_front(std::move(work));
  return done;
}

// Runs the next piece of queued work in the queues' order (net/turn_state.h):
// a resumable piece while one waits, else the oldest socket work. Returns
// false when a resumable piece stopped.
bool runNextQueued() {
  TurnState& turns = turnState();
  if (!turns.resumableQueue.empty()) return runFrontResumable();
  PostedSocketWork work = turns.socketQueue.front();
  turns.socketQueue.pop_front();
  runSocketWork(work.socket, work.event);
  return true;
}

}  // namespace

void setSocketWork(SocketWork work) { turnState().socketWork = work; }

void socketWorkArrived(SOCKET socket, long event) {
  if (socketWorkWaiting()) {
    turnState().socketQueue.push_back({socket, event});
    return;
  }
  runSocketWork(socket, event);
  if (turnState().turnEnded || turnOver()) startDeferring();
}

bool socketWorkWaiting() { return turnState().deferring || anyWorkQueued(); }

bool resumableWorkWaits() { return !turnState().resumableQueue.empty(); }

void queueSocketWork(SOCKET socket, long event) {
  turnState().socketQueue.push_back({socket, event});
  startDeferring();
}

void runResumable(ResumableWork work) {
  TurnState& turns = turnState();
  if (resumableWorkWaits() || turns.turnEnded ||
      (turns.deferring && turns.resumeDepth == 0)) {
    // Behind the pieces that wait, so that their order holds.
    turns.resumableQueue.push_back(std::move(work));
    startDeferring();
    return;
  }
  bool done;
  {
    Measure measure;
    done = work();
  }
  if (done) return;
  turnState().resumableQueue.push_front(std::move(work));
  startDeferring();
}

bool shouldYield() {
  TurnState& turns = turnState();
  if (turns.turnEnded) return true;
  if (turns.deferring && turns.resumeDepth == 0) return true;
  ++turns.checksSinceRead;
  if (turns.checksUnread > 0) {
    --turns.checksUnread;
    return false;
  }
  TurnMicros at = now();
  TurnMicros pace = (at - turns.lastRead) / turns.checksSinceRead;
  turns.lastRead = at;
  turns.checksSinceRead = 0;
  if (!turnOverAt(at)) {
    turns.checksUnread = checksLeftUnread(at, pace);
    return false;
  }
  turns.turnEnded = true;
  startDeferring();
  return true;
}

int modalMessageBox(HWND owner, const char* text, const char* caption,
                    UINT type) {
  // Work dispatched inside the box's loop is measured as turns of its own,
  // and resumes there as at the top.
  TurnState& turns = turnState();
  int measured = turns.measureDepth;
  int resuming = turns.resumeDepth;
  turns.measureDepth = 0;
  turns.resumeDepth = 0;
  startTurn();
  ++turns.boxesOpen;
  int answer = MessageBoxA(owner, text, caption, type);
  --turns.boxesOpen;
  turns.measureDepth = measured;
  turns.resumeDepth = resuming;
  startTurn();
  return answer;
}

bool boxOpen() { return turnState().boxesOpen > 0; }

void messageTaken(UINT taken) {
  TurnState& turns = turnState();
  if (!turns.deferring || turns.resumePosted || turns.resumeDepth > 0 ||
      !eventWindow()) {
    return;
  }
  if (shellMessagesWait(taken)) return;
  turns.resumePosted =
      PostMessageA(eventWindow(), kResumeMessage, 0, 0) != FALSE;
  watchWhileWaiting();
}

void resumeWork(ResumeBy by) {
  TurnState& turns = turnState();
  if (by == ResumeBy::kMessage) turns.resumePosted = false;
  if (!turns.deferring) {
    stopDeferring();
    return;
  }
  // The shell's messages came back meanwhile: they go first; the next
  // message taken or the timer resumes.
  if (by == ResumeBy::kMessage && shellMessagesWait()) {
    watchWhileWaiting();
    return;
  }
  ++turns.resumeDepth;
  startTurn();
  bool yielded = false;
  while (anyWorkQueued()) {
    if (!runNextQueued() || turns.turnEnded || turnOver()) {
      yielded = true;
      break;
    }
  }
  --turns.resumeDepth;
  if (!yielded && !anyWorkQueued()) {
    stopDeferring();
  } else {
    armResumeTimer();  // counted again from now
    watchWhileWaiting();
  }
}

void startOwnTimer(UINT_PTR id, UINT millis) {
  OwnTimer& timer = turnState().housekeeping;
  timer.id = id;
  timer.period = std::chrono::milliseconds(millis);
  setOwnTimer(timer);
}

void ownTimerRan() {
  OwnTimer& timer = turnState().housekeeping;
  if (timer.id != OwnTimer::kStopped) timer.due = now() + timer.period;
}

void stopOwnTimer() {
  OwnTimer& timer = turnState().housekeeping;
  if (timer.id != OwnTimer::kStopped && eventWindow()) {
    KillTimer(eventWindow(), timer.id);
  }
  timer.id = OwnTimer::kStopped;
}

void clearWork(SocketWork discard) {
  TurnState& turns = turnState();
  std::deque<ResumableWork> droppedPieces;
  std::deque<PostedSocketWork> droppedSockets;
  droppedPieces.swap(turns.resumableQueue);
  droppedSockets.swap(turns.socketQueue);
  if (discard) {
    for (const PostedSocketWork& work : droppedSockets) {
      discard(work.socket, work.event);
    }
  }
  turns.resumePosted = false;
  stopDeferring();
  startTurn();
}

}  // namespace quayport
