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
std::deque<Work> queued;  // resumable pieces first, then socket work
bool deferring = false;   // new socket work is queued, the timer is set
int resumeDepth = 0;      // resumeWork calls in progress
int measureDepth = 0;     // pieces of work being measured (nested)
int modalDepth = 0;       // the plugin's message boxes open (nested)
int finishing = 0;        // resumable pieces being run to their end
Clock::time_point turnStart;
Clock::duration spent{};  // in this turn, up to turnStart

// Work that starts this long after the last piece ended starts a new turn:
// the thread was idle or busy with the shell's messages meanwhile.
constexpr auto kIdleGap = std::chrono::milliseconds(2);
Clock::time_point lastEnd;

// Measures the outermost piece of work that runs inside it.
class Measure {
 public:
  Measure() {
    if (measureDepth++ != 0) return;
    turnStart = Clock::now();
    if (turnStart - lastEnd > kIdleGap) spent = Clock::duration{};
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
  if (measureDepth > 0) {
    Clock::time_point now = Clock::now();
    total += now - turnStart;
  }
  return total;
}

void startTurn() {
  spent = Clock::duration{};
  turnStart = Clock::now();
}

bool shellMessagesWait() {
  return HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) != 0;
}

// True when the budget is spent and the shell's messages wait; a spent
// budget with nothing waiting starts a new turn.
bool turnOver() {
  // An open box's loop serves the shell's messages itself.
  if (modalDepth > 0) return false;
  if (spentSoFar() < kTurnBudget) return false;
  startTurn();
  return shellMessagesWait();
}

void armResumeTimer() {
  if (eventWindow) SetTimer(eventWindow, kResumeTimerId, 0, nullptr);
}

void startDeferring() {
  if (!deferring) armResumeTimer();
  deferring = true;
}

void stopDeferring() {
  deferring = false;
  if (eventWindow) KillTimer(eventWindow, kResumeTimerId);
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
  if (turnOver()) startDeferring();
}

bool socketWorkWaiting() { return deferring || !queued.empty(); }

void queueSocketWork(SOCKET socket, long event) {
  queued.push_back({socket, event, nullptr});
  startDeferring();
}

void runResumable(ResumableWork work) {
  if (afterResumables() != queued.begin()) {
    // One still waits from before: pieces come faster than their slices go
    // out. So that they cannot pile up without bound, with the reads behind
    // them waiting for ever, the waiting ones and this one run to their end
    // now, in order, as they would without slices.
    ++finishing;
    while (afterResumables() != queued.begin()) {
      Work waiting = std::move(queued.front());
      queued.pop_front();
      Measure measure;
      waiting.resume();
    }
    {
      Measure measure;
      work();
    }
    --finishing;
    return;
  }
  if (deferring && resumeDepth == 0) {
    queued.push_front({0, 0, std::move(work)});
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
  if (finishing > 0) return false;
  if (deferring && resumeDepth == 0) return true;
  if (!turnOver()) return false;
  startDeferring();
  return true;
}

int modalMessageBox(HWND owner, const char* text, const char* caption,
                    UINT type) {
  // Work dispatched inside the box's loop is measured as turns of its own.
  int depth = measureDepth;
  measureDepth = 0;
  ++modalDepth;
  int answer = MessageBoxA(owner, text, caption, type);
  --modalDepth;
  measureDepth = depth;
  startTurn();
  return answer;
}

void resumeWork() {
  if (!deferring) {
    if (eventWindow) KillTimer(eventWindow, kResumeTimerId);
    return;
  }
  ++resumeDepth;
  startTurn();
  bool yielded = false;
  while (!queued.empty()) {
    if (!runFront() || turnOver()) {
      yielded = true;
      break;
    }
  }
  --resumeDepth;
  if (!yielded && queued.empty()) {
    stopDeferring();
  } else {
    armResumeTimer();  // counted again from now
  }
}

void clearWork(SocketWork discard) {
  std::deque<Work> dropped;
  dropped.swap(queued);
  for (const Work& work : dropped) {
    if (work.socket != 0 && discard) discard(work.socket, work.event);
  }
  stopDeferring();
  startTurn();
}

}  // namespace quayport
