// The desktop user, as the non-Windows platform layer sees it.
//
// On Windows a message box is shown to the person at the desktop. Elsewhere
// MessageBoxA hands each box to an agent that the host installs (a policy, a
// console, an operator command) and runs a nested message loop until the
// agent, or anything dispatched meanwhile, answers it. Both the agent's call
// and an answer come to the box as posted messages, queued behind what was
// posted before them, as a person sees a box and clicks it only after the
// messages already waiting: the loop always runs.
//
// Only the host uses this header; plugin code calls MessageBoxA.
#ifndef QUAYPORT_PLATFORM_DESKTOP_AGENT_H_
#define QUAYPORT_PLATFORM_DESKTOP_AGENT_H_

#ifndef _WIN32

#include "platform/platform.h"

namespace platform {

// One open message box. Pointers stay valid until the box is answered.
struct MessageBoxRequest {
  int id;  // unique for the process, increasing
  HWND owner;
  const char* text;
  const char* caption;
  UINT type;
};

// Called on the GUI thread inside the box's modal loop, from a message posted
// when the box opened (so after what was posted before it). The agent may
// answer from inside the call or later from a message handler; a box ended
// (EndDialog) before the call comes is never shown to it.
using MessageBoxAgent = void (*)(const MessageBoxRequest& request,
                                 void* context);

// Installs the agent; null removes it. Without an agent MessageBoxA returns 0.
void setMessageBoxAgent(MessageBoxAgent agent, void* context);

// Called on the GUI thread when box `id` was closed by other means than
// answerMessageBox (EndDialog, or the loop's quit): the agent forgets it.
using MessageBoxGone = void (*)(int id, void* context);
void setMessageBoxGoneHandler(MessageBoxGone gone, void* context);

// Presses a button of open box `id`: IDOK, IDYES or IDNO (or 0). The press is
// a posted message, so the box's loop first dispatches what was posted before
// it; the box then ends with `result`, unless EndDialog ended it meanwhile.
// Returns false when no such box is open or a press of it is on its way. The
// box's MessageBoxA returns once every box opened after it has returned, as
// nested modal loops do.
bool answerMessageBox(int id, int result);

// The id of the most recently opened box that is open and not pressed, or 0.
int newestOpenMessageBox();

// The user's keyboard and mouse: queues an input message (WM_KEYDOWN ...
// WM_MOUSEMOVE ..., counted as QS_KEY, QS_MOUSEBUTTON or QS_MOUSEMOVE) for
// `window`, taken after posted messages and before WM_PAINT and WM_TIMER.
// Safe from any thread. Returns false for a window that does not exist or a
// message that is not keyboard or mouse input.
bool queueUserInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform

#endif  // !_WIN32

#endif  // QUAYPORT_PLATFORM_DESKTOP_AGENT_H_
