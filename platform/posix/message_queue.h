// The GUI thread's message queue, as seen by the rest of the layer.
#ifndef QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_
#define QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_

#include "platform/platform.h"

namespace platform::posix {

// Queues a socket notification (wParam is `origin`) as a posted message.
// Posted messages keep the order they were posted in.
void postSocketNotification(HWND window, UINT message, SOCKET origin,
                            LPARAM lParam);

// Takes what the poller has now, without waiting, and posts it as
// notifications. GUI thread only.
void lookAtSockets();

// Forgets that the window needs painting (DefWindowProcA's WM_PAINT, and a
// window that is destroyed).
void validateWindow(HWND window);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_
