#include "platform/posix/async_select.h"

#include "platform/posix/message_queue.h"
#include "platform/posix/sys_poll.h"
#include "platform/posix/winsock_internal.h"

namespace platform::posix {
namespace {

constexpr unsigned kEnding =
    sys::kReadyPeerClosed | sys::kReadyHangup | sys::kReadyError;

bool selected(const SocketRecord& record, long event) {
  return record.window != nullptr && (record.events & event) != 0;
}

// A listener is watched (level-triggered) while its FD_ACCEPT can be
// posted. One whose FD_ACCEPT is posted keeps its watch until the poller
// reports it again unanswered: accept normally comes first, and then no
// call is made at all.
void watchListener(SocketRecord& record, bool wanted) {
  if (wanted == record.watched) return;
  if (wanted) {
    sys::watch(record.fd, sys::Watch::kLevel, false);
  } else {
    sys::unwatch(record.fd);
  }
  record.watched = wanted;
}

// A connection is watched for edges from the moment it is connected until
// it is closed; `again` asks the poller to report what holds now.
void watchConnection(SocketRecord& record, bool again) {
  if (record.watched && !again) return;
  sys::watch(record.fd, sys::Watch::kEdges, record.watched);
  record.watched = true;
}

void post(const SocketRecord& record, long event, int error) {
  postSocketNotification(record.window, record.message,
                         static_cast<SOCKET>(record.fd),
                         WSAMAKESELECTREPLY(event, error));
}

void endStream(SocketRecord& record, int error) {
  record.streamEnded = true;
  if (selected(record, FD_CLOSE)) post(record, FD_CLOSE, error);
}

void onListenerReady(SocketRecord& record, unsigned readiness) {
  if ((readiness & sys::kReadyRead) == 0) return;
  if (!selected(record, FD_ACCEPT) || record.acceptPosted) {
    watchListener(record, false);  // accept (or a select) watches it again
    return;
  }
  record.acceptPosted = true;
  post(record, FD_ACCEPT, 0);
}

void postRead(SocketRecord& record) {
  record.readPosted = true;
  post(record, FD_READ, 0);
}

// Only a look at what is left tells data from the end: data posts FD_READ
// (when read), the end FD_CLOSE with its error.
void postWhatIsLeft(SocketRecord& record) {
  int osError = 0;
  switch (sys::peekPending(record.fd, &osError)) {
    case sys::Pending::kData:
      if (selected(record, FD_READ)) {
        postRead(record);
      } else if (record.endingSeen) {
        endStream(record, 0);  // nobody reads: only the close matters
      }
      return;
    case sys::Pending::kEndOfStream:
      endStream(record, 0);
      return;
    case sys::Pending::kError:
      endStream(record, wsaErrorFromErrno(osError));
      return;
    case sys::Pending::kNothing:
      return;
  }
}

// Data, end of stream or error. While FD_READ is posted a report is only
// noted (the end of the stream); the recv that re-enables FD_READ looks
// again. Edges that come meanwhile are not repeated, so that rule is what
// keeps a byte from waiting unannounced.
void onIncoming(SocketRecord& record, unsigned readiness) {
  if (readiness & kEnding) record.endingSeen = true;
  if (record.streamEnded || record.window == nullptr || record.events == 0) {
    return;
  }
  bool reading = selected(record, FD_READ);
  if (reading && record.readPosted) return;
  if (reading && !record.endingSeen) {
    postRead(record);  // readable, and not near the end: there is data
    return;
  }
  postWhatIsLeft(record);
}

void onConnectionReady(SocketRecord& record, unsigned readiness) {
  constexpr unsigned kIncoming = sys::kReadyRead | kEnding;
  if (readiness & kIncoming) onIncoming(record, readiness);
  if ((readiness & sys::kReadyWrite) && record.writeArmed &&
      !record.streamEnded && selected(record, FD_WRITE)) {
    record.writeArmed = false;
    post(record, FD_WRITE, 0);
  }
}

}  // namespace

void selectNotifications(SocketRecord& record, HWND window, UINT message,
                         long events) {
  record.window = window;
  record.message = message;
  record.events = events;
  record.acceptPosted = false;
  record.readPosted = false;
  record.writeArmed = record.connected;
  if (record.listening) {
    watchListener(record, selected(record, FD_ACCEPT));
  } else if (record.connected && window != nullptr && events != 0) {
    watchConnection(record, true);  // reports again what holds now
  }
}

void stopNotifications(SocketRecord& record) {
  if (record.watched) sys::unwatch(record.fd);
  record.watched = false;
}

void noteListening(SocketRecord& record) {
  record.listening = true;
  watchListener(record, selected(record, FD_ACCEPT));
}

void noteAccepted(const SocketRecord& listener, SocketRecord& accepted) {
  accepted.window = listener.window;
  accepted.message = listener.message;
  accepted.events = listener.events;
  accepted.bound = true;
  accepted.connected = true;
  accepted.writeArmed = true;
  watchConnection(accepted, false);
  // As Winsock does, bytes that came before the accept are announced by
  // accept itself, in the order of the calls, not at the next poll.
  int osError = 0;
  if (selected(accepted, FD_READ) &&
      sys::peekPending(accepted.fd, &osError) == sys::Pending::kData) {
    postRead(accepted);
  }
}

void noteConnected(SocketRecord& record) {
  record.bound = true;
  record.connected = true;
  record.writeArmed = true;
  if (selected(record, FD_CONNECT)) post(record, FD_CONNECT, 0);
  watchConnection(record, false);
}

void afterAccept(SocketRecord& listener) {
  listener.acceptPosted = false;
  watchListener(listener, selected(listener, FD_ACCEPT));
}

void afterReceive(SocketRecord& record, long received, int asked, int osError) {
  if (!selected(record, FD_READ) || record.streamEnded) {
    record.readPosted = false;
    return;
  }
  if (received == 0 && asked > 0) {
    record.readPosted = false;
    endStream(record, 0);  // the recv saw the end itself
    return;
  }
  if (received < 0) {
    record.readPosted = false;
    int error = wsaErrorFromErrno(osError);
    if (error != WSAEWOULDBLOCK) endStream(record, error);
    return;
  }
  bool filled = asked > 0 && received == asked;
  if (filled) {
    // Bytes may be left: before this socket's next FD_READ goes behind the
    // others, the others get theirs, as Winsock posts each one when its
    // bytes come. Without this look a client that keeps its buffer full
    // would be read again and again while the rest wait unseen. Its own
    // report meanwhile is only noted (its FD_READ counts as posted).
    record.readPosted = true;
    lookAtSockets();
  }
  record.readPosted = false;
  // A recv that took less than it asked for left nothing; only at the end
  // of the stream is there more to say (FD_CLOSE, from the recv that drained
  // the socket, as Winsock posts it).
  if (filled || record.endingSeen) postWhatIsLeft(record);
}

void afterSendWouldBlock(SocketRecord& record) { record.writeArmed = true; }

void deliverReadiness(int fd, unsigned readiness) {
  SocketRecord* record = findSocket(static_cast<SOCKET>(fd));
  if (record == nullptr) return;  // closesocket stops watching first
  if (record->listening) {
    onListenerReady(*record, readiness);
  } else {
    onConnectionReady(*record, readiness);
  }
}

}  // namespace platform::posix
