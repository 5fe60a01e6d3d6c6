// The message boxes that user32 shows on the GUI thread, as the host's
// desktop user meets them. A hook on that thread notices each box as it
// opens and reads what it asks; the host answers a box by pressing one of
// its buttons, as a person would. The boxes stay real: the plugin's
// MessageBoxA runs user32's own modal loop, which dispatches every other
// message (socket notifications, the host's console and control endpoint)
// until a button is pressed.
//
// GUI thread only.
#ifndef QUAYPORT_HOST_WINDOWS_MESSAGE_BOXES_H_
#define QUAYPORT_HOST_WINDOWS_MESSAGE_BOXES_H_

#include <windows.h>

#include <functional>
#include <string>

namespace quayhost::win {

struct ShownBox {
  int id = 0;  // unique for the process, increasing
  std::string caption;
  std::string text;
  UINT type = 0;  // as the caller of MessageBoxA gave it
};

struct BoxWatch {
  // A box is open and its modal loop runs; may press a button at once.
  std::function<void(const ShownBox&)> onOpened;
  // A person pressed button `result` of an open box.
  std::function<void(const ShownBox&, int result)> onPressed;
  // Box `id` has closed, whatever closed it (or was ended and hidden while
  // boxes opened inside it keep it from returning).
  std::function<void(int id)> onGone;
};

// Watches the calling thread's boxes. `watch` must remain live until
// stopWatching(). False when the hook cannot be set.
bool startWatching(const BoxWatch* watch);
void stopWatching();

// Presses button `result` (IDOK, IDYES, IDNO, ...) of open box `id`: its
// MessageBoxA returns `result` once the modal loops opened after it have
// ended. False when no such box is open or a button was pressed already.
bool pressButton(int id, int result);
// The newest open box whose button is not pressed yet, or 0.
int newestOpenBox();

}  // namespace quayhost::win

#endif  // QUAYPORT_HOST_WINDOWS_MESSAGE_BOXES_H_
