// The plugin's share of the shell's one GUI thread.
//
// Windows takes posted messages, and so every socket notification, before
// the shell's input, paint and timer messages: busy clients alone would
// keep the desktop from ever painting or taking a key. So every unit of
// socket work (an accept batch, a read, one framed text, a slice of a
// fan-out) is measured, and once a turn has spent kTurnBudget the plugin
// asks GetQueueStatus whether the shell's input, paint or timers wait. If
// they do, it puts off what comes next: notifications that arrive are
// queued here in arrival order instead of being handled (a socket left
// unread posts nothing more, as Winsock does until recv). The work is taken
// up again as soon as the shell's messages have gone: while work waits, a
// WH_GETMESSAGE hook sees each message the thread's loops take, and the
// first after which nothing of the shell's waits posts kResumeMessage (which
// asks GetQueueStatus again when it comes), and the resume timer
// (kResumeTimerId, which comes after the shell's input and paint) is there
// for when no message comes. Nothing is lost or reordered: work runs in the
// order it arrived, and a socket with more to read posts again behind the
// others, so every client gets its turn. The same holds inside the plugin's
// message boxes, whose modal loops dispatch both resumes.
//
// Only the shell's own messages count as waiting: the plugin's own timers
// (the resume timer, and its housekeeping timer, startOwnTimer) falling due
// make nothing wait.
//
// Everything here runs on the GUI thread and may nest (a modal prompt's
// message loop dispatches notifications inside a piece of work).
#ifndef QUAYPORT_NET_TURNS_H_
#define QUAYPORT_NET_TURNS_H_

#include <chrono>
#include <functional>

#include "platform/platform.h"

namespace quayport {

constexpr std::chrono::microseconds kTurnBudget{8000};
// The WM_TIMER id of the resume timer on eventWindow.
constexpr UINT_PTR kResumeTimerId = 0x5150;

// What a socket notification does (accept, read, close). Set once by the
// plugin before sockets are opened.
using SocketWork = void (*)(SOCKET socket, long event);
void setSocketWork(SocketWork work);

// A socket notification arrived: handled now, or queued behind the work put
// off before it.
void socketWorkArrived(SOCKET socket, long event);
// Whether work is put off now (new socket work would be queued).
bool socketWorkWaiting();
// Whether a resumable piece (runResumable) waits its turn.
bool resumableWorkWaits();
// Queues work for `socket` behind what waits (`event` may be one of the
// caller's own, not a Winsock event).
void queueSocketWork(SOCKET socket, long event);

// A piece of work that stops when shouldYield() says so and goes on when
// called again; returns true once it is finished. It starts now, unless work
// is put off or another such piece waits: then it waits behind the pieces
// already waiting and before the socket work, as it would have run at once.
// Pieces cannot pile up without bound: they come from socket work and host
// messages, and no socket work runs while one waits.
using ResumableWork = std::function<bool()>;
void runResumable(ResumableWork work);

// Whether the work being done should stop now and let the shell run (the
// turn's budget is spent and the shell's messages wait, or work is already
// put off). Starts putting work off when it says yes.
bool shouldYield();

// MessageBoxA for plugin code. Work dispatched inside its modal loop is
// measured in turns of its own and put off as anywhere else, so the box's
// own input and timers get their turn; the turn starts again when it
// returns: the time the box was open is not socket work.
int modalMessageBox(HWND owner, const char* text, const char* caption,
                    UINT type);
// A box of modalMessageBox is open now: the code runs inside its loop.
bool boxOpen();

// The thread's message loop took a message (the plugin's hook, set only
// while work waits and no resume is posted, tells): when nothing of the
// shell's waits after it (its own class `taken` left out), posts
// kResumeMessage (once), so that work resumes right after it.
void messageTaken(UINT taken);

enum class ResumeBy { kMessage, kTimer };
// kResumeMessage came (work resumes only when the shell's messages still
// do not wait) or the resume timer fired (it comes after the shell's input
// and paint): runs queued work for one turn.
void resumeWork(ResumeBy by);

// Starts the plugin's own periodic timer on eventWindow (the housekeeping
// timer; one). Where a check finds it due, it is taken at once as a posted
// WM_TIMER with the same id (and counts again from then), so that it never
// counts as the shell's timer waiting.
void startOwnTimer(UINT_PTR id, UINT millis);
// The own timer's WM_TIMER was handled (taken or posted).
void ownTimerRan();
void stopOwnTimer();

// Drops all queued work and stops the resume timer (the plugin ends);
// `discard` is called for each piece of socket work dropped.
void clearWork(SocketWork discard);

}  // namespace quayport

#endif  // QUAYPORT_NET_TURNS_H_
