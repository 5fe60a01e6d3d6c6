// The GUI thread's message queue, as seen by the rest of the layer.
#ifndef QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_
#define QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_

#include "platform/platform.h"

namespace platform::posix {

// Queues a socket notification (wParam is `origin`), tagged as one so that
// the loop knows when socket notifications are still waiting. FD_ACCEPT and
// FD_CLOSE go ahead of the queued reads, writes and posted messages.
void postSocketNotification(HWND window, UINT message, SOCKET origin,
                            LPARAM lParam);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_
