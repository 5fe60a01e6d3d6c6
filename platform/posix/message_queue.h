// The GUI thread's message queue, as seen by the rest of the layer.
#ifndef QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_
#define QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_

#include "platform/platform.h"

namespace platform::posix {

// Queues a socket notification (wParam is `origin`), tagged so that
// purgeSocketNotifications can find it again.
void postSocketNotification(HWND window, UINT message, SOCKET origin,
                            LPARAM lParam);

// Drops every queued notification about `origin`. closesocket calls it:
// the descriptor number may be given to the next socket at once, and a
// stale notification must not reach that one.
void purgeSocketNotifications(SOCKET origin);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_MESSAGE_QUEUE_H_
