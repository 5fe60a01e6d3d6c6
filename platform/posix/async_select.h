// When a socket's notifications are posted, and when they are re-enabled.
//
// Each of FD_ACCEPT, FD_READ and FD_WRITE is posted once and then waits for
// the call that re-enables it (accept, recv, a send that would block).
// FD_CLOSE is posted once, after the last unread byte has been taken, with
// the error code of a reset or failure (0 for an orderly close): bytes that
// arrived before the end are never lost. A connection is registered with
// the poller once, for edges (sys_poll.h), from connect or accept to
// closesocket: what it reports while the notification is posted is only
// noted, and the re-enabling call looks at what is left where an edge may
// have been swallowed (after a recv that filled its buffer, or once the end
// was seen), so no request costs a poller call. A listener is watched
// level-triggered. GUI thread only.
#ifndef QUAYPORT_PLATFORM_POSIX_ASYNC_SELECT_H_
#define QUAYPORT_PLATFORM_POSIX_ASYNC_SELECT_H_

#include "platform/platform.h"
#include "platform/posix/socket_table.h"

namespace platform::posix {

// WSAAsyncSelect: replaces the registration and re-enables every
// notification (a condition that holds now is posted at the next poll). No
// window or no events: nothing is posted until the next select.
void selectNotifications(SocketRecord& record, HWND window, UINT message,
                         long events);
// Stops watching the socket for good (closesocket, before the close).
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
// `received` is recv's result for `asked` bytes (`osError` its errno when
// it failed). As Winsock does, a recv that leaves bytes unread posts the
// next FD_READ at once, in the order of the calls, not at the next poll: a
// handler that reads and then stops the socket's notifications
// (WSAAsyncSelect with no events) finds that FD_READ queued already, and its
// reader drains the bytes before the close. Before posting it the sockets
// are looked at, so that other sockets' notifications go first (a client
// that keeps its buffer full does not keep the rest from being seen). A recv
// that drains a socket whose peer has closed, or that fails, posts FD_CLOSE.
void afterReceive(SocketRecord& record, long received, int asked, int osError);
void afterSendWouldBlock(SocketRecord& record);

// Turns what the poller saw on `fd` into notifications.
void deliverReadiness(int fd, unsigned readiness);

}  // namespace platform::posix

#endif  // QUAYPORT_PLATFORM_POSIX_ASYNC_SELECT_H_
