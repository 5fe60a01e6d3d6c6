#include "platform/posix/async_select.h"

#include "platform/posix/message_queue.h"
#include "platform/posix/sys_poll.h"
#include "platform/posix/winsock_internal.h"

namespace platform::posix {
namespace {

bool selected(const SocketRecord& record, long event) {
  return record.window != nullptr && (record.events & event) != 0;
}

// What the poller must watch for. With `keepPosted`, a read or accept
// notification just posted keeps its interest: the handler normally
// re-enables it before the next wait, which then needs no change.
unsigned wantedInterest(const SocketRecord& record, bool keepPosted) {
  if (record.streamEnded || record.window == nullptr || record.events == 0) {
    return 0;
  }
  if (record.listening) {
    bool open =
        selected(record, FD_ACCEPT) && (!record.acceptPosted || keepPosted);
    return open ? sys::kInterestRead : 0;
  }
  if (!record.connected) return 0;
  unsigned interest = 0;
  bool reading = selected(record, FD_READ);
  // FD_CLOSE waits behind an unanswered FD_READ: unread data comes first.
  bool readOpen = !record.readPosted || keepPosted;
  if (reading && readOpen) interest |= sys::kInterestRead;
  if (selected(record, FD_CLOSE) && (!reading || readOpen)) {
    interest |= sys::kInterestPeerClose;
  }
  if (selected(record, FD_WRITE) && record.writeArmed) {
    interest |= sys::kInterestWrite;
  }
  return interest;
}

void setInterest(SocketRecord& record, unsigned interest) {
  if (interest == record.interest) return;
  sys::watch(record.fd, record.interest, interest);
  record.interest = interest;
}

// After a re-enabling call: watch again what is wanted now, leaving any
// interest kept from before (the next report trims it).
void widenInterest(SocketRecord& record) {
  unsigned wanted = wantedInterest(record, false);
  if ((wanted & ~record.interest) != 0) setInterest(record, wanted);
}

int postsMade = 0;  // counts every notification posted

void post(const SocketRecord& record, long event, int error) {
  ++postsMade;
  postSocketNotification(record.window, record.message,
                         static_cast<SOCKET>(record.fd),
                         WSAMAKESELECTREPLY(event, error));
}

void endStream(SocketRecord& record, int error) {
  record.streamEnded = true;
  if (selected(record, FD_CLOSE)) post(record, FD_CLOSE, error);
}

// Returns true when FD_ACCEPT was posted now.
bool onListenerReady(SocketRecord& record, unsigned readiness) {
  if ((readiness & sys::kReadyRead) == 0 || !selected(record, FD_ACCEPT) ||
      record.acceptPosted) {
    return false;
  }
  record.acceptPosted = true;
  post(record, FD_ACCEPT, 0);
  return true;
}

void postRead(SocketRecord& record) {
  record.readPosted = true;
  post(record, FD_READ, 0);
}

// Data, end of stream or error. Returns true when FD_READ was posted now.
bool onIncoming(SocketRecord& record, unsigned readiness) {
  bool reading = selected(record, FD_READ);
  if (reading && record.readPosted) return false;  // wait for recv
  constexpr unsigned kEnding =
      sys::kReadyPeerClosed | sys::kReadyHangup | sys::kReadyError;
  if (reading && (readiness & kEnding) == 0) {
    postRead(record);  // readable, and not at the end: there is data
    return true;
  }
  // Near the end: only a look at what is left tells data from the close.
  int osError = 0;
  switch (sys::peekPending(record.fd, &osError)) {
    case sys::Pending::kData:
      if (reading) {
        postRead(record);
        return true;
      }
      // Nobody reads: only the peer's close matters.
      if (readiness & kEnding) endStream(record, 0);
      return false;
    case sys::Pending::kEndOfStream:
      endStream(record, 0);
      return false;
    case sys::Pending::kError:
      endStream(record, wsaErrorFromErrno(osError));
      return false;
    case sys::Pending::kNothing:
      return false;
  }
  return false;
}

bool onConnectionReady(SocketRecord& record, unsigned readiness) {
  constexpr unsigned kIncoming = sys::kReadyRead | sys::kReadyPeerClosed |
                                 sys::kReadyHangup | sys::kReadyError;
  bool postedRead = (readiness & kIncoming) && onIncoming(record, readiness);
  if ((readiness & sys::kReadyWrite) && record.writeArmed &&
      !record.streamEnded && selected(record, FD_WRITE)) {
    record.writeArmed = false;
    post(record, FD_WRITE, 0);
  }
  return postedRead;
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
  setInterest(record, wantedInterest(record, false));
}

void stopNotifications(SocketRecord& record) { setInterest(record, 0); }

void noteListening(SocketRecord& record) {
  record.listening = true;
  setInterest(record, wantedInterest(record, false));
}

void noteAccepted(const SocketRecord& listener, SocketRecord& accepted) {
  accepted.window = listener.window;
  accepted.message = listener.message;
  accepted.events = listener.events;
  accepted.bound = true;
  accepted.connected = true;
  accepted.writeArmed = true;
  // As Winsock does, bytes that came before the accept are announced by
  // accept itself, in the order of the calls, not at the next poll.
  int osError = 0;
  if (selected(accepted, FD_READ) &&
      sys::peekPending(accepted.fd, &osError) == sys::Pending::kData) {
    postRead(accepted);
  }
  setInterest(accepted, wantedInterest(accepted, false));
}

void noteConnected(SocketRecord& record) {
  record.bound = true;
  record.connected = true;
  record.writeArmed = true;
  if (selected(record, FD_CONNECT)) post(record, FD_CONNECT, 0);
  setInterest(record, wantedInterest(record, false));
}

void afterAccept(SocketRecord& listener) {
  listener.acceptPosted = false;
  widenInterest(listener);
}

void afterReceive(SocketRecord& record, bool filled) {
  record.readPosted = false;
  int osError = 0;
  if (filled && selected(record, FD_READ) && !record.streamEnded &&
      sys::peekPending(record.fd, &osError) == sys::Pending::kData) {
    postRead(record);
    return;
  }
  widenInterest(record);
}

void afterSendWouldBlock(SocketRecord& record) {
  record.writeArmed = true;
  widenInterest(record);
}

bool deliverReadiness(int fd, unsigned readiness) {
  SocketRecord* record = findSocket(static_cast<SOCKET>(fd));
  if (record == nullptr) return false;  // closesocket stops watching first
  int before = postsMade;
  bool posted = record->listening ? onListenerReady(*record, readiness)
                                  : onConnectionReady(*record, readiness);
  setInterest(*record, wantedInterest(*record, posted));
  return postsMade != before;
}

}  // namespace platform::posix
