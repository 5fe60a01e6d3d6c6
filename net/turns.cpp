#include "net/turns.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "net/state.h"

namespace quayport {
namespace {

using Clock = std::chrono::steady_clock;

struct Work {
  SOCKET socket;  // socket work; 0 for a resumable piece
  long event;
  ResumableWork resume;
};

SocketWork socketWork = nullptr;
std::deque<Work> queued;    // resumable pieces first, then socket work
bool deferring = false;     // new socket work is queued, a resume is armed
bool turnEnded = false;     // shouldYield said yes in this turn
bool resumePosted = false;  // a kResumeMessage is on its way
int resumeDepth = 0;        // resumeWork calls in progress
int measureDepth = 0;       // pieces of work being measured (nested)
Clock::time_point turnStart;
Clock::duration spent{};  // in this turn, up to turnStart

// Work that starts this long after the last piece ended starts a new turn:
// the thread was idle or busy with the shell's messages meanwhile.
constexpr auto kIdleGap = std::chrono::milliseconds(2);
Clock::time_point lastEnd;

// The plugin's own timers, with when they fall due by our clock.
struct OwnTimer {
  UINT_PTR id = 0;  // 0: not running
  std::chrono::milliseconds period{};
  Clock::time_point due;
};
OwnTimer resumeTimer;
OwnTimer housekeeping;

void startTurn() {
  spent = Clock::duration{};
  turnStart = Clock::now();
  turnEnded = false;
}

// Measures the outermost piece of work that runs inside it.
class Measure {
 public:
  Measure() {
    if (measureDepth++ != 0) return;
    Clock::time_point now = Clock::now();
    if (now - lastEnd > kIdleGap) startTurn();
    turnStart = now;
  }
  ~Measure() {
    if (--measureDepth != 0) return;
    lastEnd = Clock::now();
    spent += lastEnd - turnStart;
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;
};

Clock::duration spentSoFar() {
  Clock::duration total = spent;
  if (measureDepth > 0) total += Clock::now() - turnStart;
  return total;
}

void setOwnTimer(OwnTimer& timer) {
  timer.due = Clock::now() + timer.period;
  if (eventWindow()) {
    SetTimer(eventWindow(), timer.id, static_cast<UINT>(timer.period.count()),
             nullptr);
  }
}

// Sets again, so that it no longer counts as due, each of the plugin's own
// timers that is due by our clock; the housekeeping timer's message is
// posted instead. True when one was.
bool settleOwnTimers() {
  Clock::time_point now = Clock::now();
  bool settled = false;
  if (resumeTimer.id != 0 && now >= resumeTimer.due) {
    setOwnTimer(resumeTimer);
    settled = true;
  }
  if (housekeeping.id != 0 && now >= housekeeping.due) {
    setOwnTimer(housekeeping);
    if (eventWindow()) {
      PostMessageA(eventWindow(), WM_TIMER, housekeeping.id, 0);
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

HHOOK messageHook = nullptr;

// Every message the thread's loops take (the shell's, the plugin's, those
// of a box's modal loop) passes here before it is dispatched: the first
// after which nothing of the shell's waits has the work resume next.
LRESULT CALLBACK watchMessages(int code, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallNextHookEx(messageHook, code, wParam, lParam);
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
  bool wanted = deferring && !resumePosted && socketWork != nullptr;
  if (wanted && !messageHook) {
    messageHook = SetWindowsHookExA(WH_GETMESSAGE, watchMessages, nullptr,
                                    GetCurrentThreadId());
  } else if (!wanted && messageHook) {
    UnhookWindowsHookEx(messageHook);
    messageHook = nullptr;
  }
}

// Once the budget is spent with nothing of the shell's waiting, the turn goes
// on and the question is asked again after this much more work, so that a
// timer of the shell's that falls due meanwhile waits no longer than that.
constexpr auto kAskAgainAfter = std::chrono::milliseconds(1);

// True when the budget is spent and the shell's messages wait (a new turn
// starts when the work resumes).
bool turnOver() {
  if (spentSoFar() < kTurnBudget) return false;
  if (shellMessagesWait()) {
    startTurn();
    return true;
  }
  spent = kTurnBudget - kAskAgainAfter;
  turnStart = Clock::now();
  return false;
}

// The resume timer comes after the shell's input and paint: whatever else
// happens, work is taken up again by then.
void armResumeTimer() {
  resumeTimer.id = kResumeTimerId;
  resumeTimer.period = std::chrono::milliseconds(USER_TIMER_MINIMUM);
  setOwnTimer(resumeTimer);
}

void startDeferring() {
  if (!deferring) armResumeTimer();
  deferring = true;
  watchWhileWaiting();
}

void stopDeferring() {
  deferring = false;
  watchWhileWaiting();
  if (resumeTimer.id != 0 && eventWindow()) {
    KillTimer(eventWindow(), kResumeTimerId);
  }
  resumeTimer.id = 0;
}

void runSocketWork(SOCKET socket, long event) {
  Measure measure;
  if (socketWork) socketWork(socket, event);
}

// Where a resumable piece goes: behind the pieces already waiting.
std::deque<Work>::iterator afterResumables() {
  return std::find_if(queued.begin(), queued.end(),
                      [](const Work& work) { return work.socket != 0; });
}

// Runs one queued piece; returns false when it stopped and is kept.
bool runFront() {
  Work work = std::move(queued.front());
  queued.pop_front();
  if (work.socket != 0) {
    runSocketWork(work.socket, work.event);
    return true;
  }
  bool done;
  {
    Measure measure;
    done = work.resume();
  }
  if (!done) queued.push_front(std::move(work));
  return done;
}

}  // namespace

void setSocketWork(SocketWork work) { socketWork = work; }

void socketWorkArrived(SOCKET socket, long event) {
  if (socketWorkWaiting()) {
    queued.push_back({socket, event, nullptr});
    return;
  }
  runSocketWork(socket, event);
  if (turnEnded || turnOver()) startDeferring();
}

bool socketWorkWaiting() { return deferring || !queued.empty(); }

bool resumableWorkWaits() { return afterResumables() != queued.begin(); }

void queueSocketWork(SOCKET socket, long event) {
  queued.push_back({socket, event, nullptr});
  startDeferring();
}

void runResumable(ResumableWork work) {
  if (resumableWorkWaits() || turnEnded || (deferring && resumeDepth == 0)) {
    // Behind the pieces that wait, so that their order holds.
    queued.insert(afterResumables(), {0, 0, std::move(work)});
    startDeferring();
    return;
  }
  bool done;
  {
    Measure measure;
    done = work();
  }
  if (done) return;
  queued.push_front({0, 0, std::move(work)});
  startDeferring();
}

bool shouldYield() {
  if (turnEnded) return true;
  if (deferring && resumeDepth == 0) return true;
  if (!turnOver()) return false;
  turnEnded = true;
  startDeferring();
  return true;
}

int modalMessageBox(HWND owner, const char* text, const char* caption,
                    UINT type) {
  // Work dispatched inside the box's loop is measured as turns of its own,
  // and resumes there as at the top.
  int measured = measureDepth;
  int resuming = resumeDepth;
  measureDepth = 0;
  resumeDepth = 0;
  startTurn();
  int answer = MessageBoxA(owner, text, caption, type);
  measureDepth = measured;
  resumeDepth = resuming;
  startTurn();
  return answer;
}

void messageTaken(UINT taken) {
  if (!deferring || resumePosted || resumeDepth > 0 || !eventWindow()) return;
  if (shellMessagesWait(taken)) return;
  resumePosted = PostMessageA(eventWindow(), kResumeMessage, 0, 0) != FALSE;
  watchWhileWaiting();
}

void resumeWork(ResumeBy by) {
  if (by == ResumeBy::kMessage) resumePosted = false;
  if (!deferring) {
    stopDeferring();
    return;
  }
  // The shell's messages came back meanwhile: they go first; the next
  // message taken or the timer resumes.
  if (by == ResumeBy::kMessage && shellMessagesWait()) {
    watchWhileWaiting();
    return;
  }
  ++resumeDepth;
  startTurn();
  bool yielded = false;
  while (!queued.empty()) {
    if (!runFront() || turnEnded || turnOver()) {
      yielded = true;
      break;
    }
  }
  --resumeDepth;
  if (!yielded && queued.empty()) {
    stopDeferring();
  } else {
    armResumeTimer();  // counted again from now
    watchWhileWaiting();
  }
}

void startOwnTimer(UINT_PTR id, UINT millis) {
  housekeeping.id = id;
  housekeeping.period = std::chrono::milliseconds(millis);
  setOwnTimer(housekeeping);
}

void ownTimerRan() {
  if (housekeeping.id != 0) {
    housekeeping.due = Clock::now() + housekeeping.period;
  }
}

void stopOwnTimer() {
  if (housekeeping.id != 0 && eventWindow()) {
    KillTimer(eventWindow(), housekeeping.id);
  }
  housekeeping.id = 0;
}

void clearWork(SocketWork discard) {
  std::deque<Work> dropped;
  dropped.swap(queued);
  for (const Work& work : dropped) {
    if (work.socket != 0 && discard) discard(work.socket, work.event);
  }
  resumePosted = false;
  stopDeferring();
  startTurn();
}

}  // namespace quayport
