// The desktop user, as the non-Windows platform layer sees it.
//
// On Windows a message box is shown to the person at the desktop. Elsewhere
// MessageBoxA hands each box to an agent that the host installs (a policy, a
// console, an operator command) and runs a nested message loop until the
// agent, or anything dispatched meanwhile, answers it.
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

// Called on the GUI thread when a box opens. The agent may answer at once
// (answerMessageBox from inside the call) or later from a message handler.
using MessageBoxAgent = void (*)(const MessageBoxRequest& request,
                                 void* context);

// Installs the agent; null removes it. Without an agent MessageBoxA returns 0.
void setMessageBoxAgent(MessageBoxAgent agent, void* context);

// Called on the GUI thread when box `id` was closed by other means than
// answerMessageBox (EndDialog, or the loop's quit): the agent forgets it.
using MessageBoxGone = void (*)(int id, void* context);
void setMessageBoxGoneHandler(MessageBoxGone gone, void* context);

// Answers open box `id` with IDOK, IDYES or IDNO (or 0). Returns false when no
// such box is open. The box's MessageBoxA returns once every box opened after
// it has returned, as nested modal loops do.
bool answerMessageBox(int id, int result);

// The id of the most recently opened box that is still unanswered, or 0.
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
