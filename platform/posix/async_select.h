// When a socket's notifications are posted, and when they are re-enabled.
//
// Each of FD_ACCEPT, FD_READ and FD_WRITE is posted once and then waits for
// the call that re-enables it (accept, recv, a send that would block).
// FD_CLOSE is posted once, after the last unread byte has been taken, with
// the error code of a reset or failure (0 for an orderly close): bytes that
// arrived before the end are never lost. Readiness comes from a
// level-triggered poller; a notification already posted keeps its
// descriptor watched only until the poller reports it again unanswered, so
// the common read path costs no extra system call. GUI thread only.
#ifndef QUAYPORT_PLATFORM_POSIX_ASYNC_SELECT_H_
#define QUAYPORT_PLATFORM_POSIX_ASYNC_SELECT_H_

#include "platform/platform.h"
#include "platform/posix/socket_table.h"

namespace platform::posix {

// WSAAsyncSelect: replaces the registration and re-enables every
// notification (a condition that holds now is posted at the next poll).
void selectNotifications(SocketRecord& record, HWND window, UINT message,
                         long events);
void stopNotifications(SocketRecord& record);

// State changes that start notifications.
void noteListening(SocketRecord& record);
// The accepted socket takes the listener's window, message and events; when
// the peer's bytes wait already, its FD_READ is posted now, as Winsock does.
void noteAccepted(const SocketRecord& listener, SocketRecord& accepted);
// Posts FD_CONNECT when selected.
void noteConnected(SocketRecord& record);

// The re-enabling calls.
void afterAccept(SocketRecord& listener);
// `filled`: the recv took all it asked for, so bytes may be left. As Winsock
// does, a recv that leaves bytes unread posts the next FD_READ at once, in
// the order of the calls, not at the next poll: a handler that reads and then
// stops the socket's notifications (WSAAsyncSelect with no events) finds that
// FD_READ queued already, and its reader drains the bytes before the close.
void afterReceive(SocketRecord& record, bool filled);
void afterSendWouldBlock(SocketRecord& record);

// Turns what the poller saw on `fd` into notifications. Returns whether it
// posted one (false for a repeat report of what is already posted).
bool deliverReadiness(int fd, unsigned readiness);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_ASYNC_SELECT_H_
