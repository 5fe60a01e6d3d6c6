// The plugin's share of the shell's one GUI thread.
//
// Windows takes posted messages, and so every socket notification, before
// the shell's input, paint and timer messages: busy clients alone would
// keep the desktop from ever painting or taking a key. So socket work is
// measured, and once a turn has spent kTurnBudget the plugin asks
// GetQueueStatus whether input, paint or timers wait. If they do, it puts
// off what comes next: notifications that arrive are queued here in arrival
// order instead of being handled (a socket left unread posts nothing more,
// as Winsock does until recv), and a timer of the plugin's own
// (kResumeTimerId on eventWindow), which comes after the shell's messages,
// takes the work up again, turn after turn, until none is left. Nothing is
// lost or reordered: work runs in the order it arrived, and a socket with
// more to read posts again behind the others, so every client gets its turn.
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
// Queues work for `socket` behind what waits (`event` may be one of the
// caller's own, not a Winsock event).
void queueSocketWork(SOCKET socket, long event);

// A piece of work that stops when shouldYield() says so and goes on when
// called again; returns true once it is finished. It starts now, unless work
// is put off (then it waits first in the queue, before the socket work, as
// it would have run at once). When another such piece still waits, both run
// to their end at once, in order: pieces that come faster than their slices
// go out must not pile up.
using ResumableWork = std::function<bool()>;
void runResumable(ResumableWork work);

// Whether the work being done should stop now and let the shell run (the
// turn's budget is spent and the shell's messages wait, or work is already
// put off). Starts putting work off when it says yes.
bool shouldYield();

// MessageBoxA for plugin code. Its modal loop dispatches the shell's
// messages, so no work is put off while it is open, and the turn starts
// again when it returns: the time the box was open is not socket work.
int modalMessageBox(HWND owner, const char* text, const char* caption,
                    UINT type);

// The resume timer fired: runs queued work for one turn.
void resumeWork();

// Drops all queued work and stops the resume timer (the plugin ends);
// `discard` is called for each piece of socket work dropped.
void clearWork(SocketWork discard);

}  // namespace quayport

#endif  // QUAYPORT_NET_TURNS_H_
