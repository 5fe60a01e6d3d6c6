// The system's part of the desktop user (host/desktop_user.h): how message
// boxes are seen and answered. host/posix/desktop_user.cpp answers the Linux
// layer's agent requests; host/windows/desktop_user.cpp watches real user32
// boxes. Everything else (the policy, the open boxes, the log and the
// console lines) is host/desktop_user.cpp, the same on every system.
#ifndef QUAYPORT_HOST_DESKTOP_USER_SYSTEM_H_
#define QUAYPORT_HOST_DESKTOP_USER_SYSTEM_H_

#include <string>

#include "platform/platform.h"

namespace quayhost {

struct PromptBox {
  int id = 0;  // unique for the process, increasing
  std::string caption;
  std::string text;
  UINT type = 0;  // as the caller of MessageBoxA gave it
};

// Called by the system part, on the GUI thread.
// A box is open and its modal loop runs; may press a button at once.
void promptOpened(const PromptBox& box);
// A person pressed button `result` of an open box (Windows only).
void promptPressed(const PromptBox& box, int result);
// Box `id` has closed, whatever closed it.
void promptGone(int id);

namespace desktop {

// Starts calling the functions above for every box. False when boxes cannot
// be watched (they then wait for a person).
bool startWatching();
void stopWatching();
// The newest open box, or 0.
int newestOpenBox();
// Presses button `result` of box `id`; false when it is no longer open.
bool pressButton(int id, int result);

}  // namespace desktop
}  // namespace quayhost

#endif  // QUAYPORT_HOST_DESKTOP_USER_SYSTEM_H_
