// recv and send. Neither ever blocks; send never raises SIGPIPE.
#include "platform/platform.h"
#include "platform/posix/async_select.h"
#include "platform/posix/socket_table.h"
#include "platform/posix/sys_net.h"
#include "platform/posix/winsock_internal.h"

namespace {

// Both calls report errors through this helper; a successful call leaves the thread's earlier
// error code as it was.
int fail(int wsaError) {
  platform::posix::setLastError(wsaError);
  return SOCKET_ERROR;
}

// 0 when a transfer call may go ahead, else its Winsock error code.
int checkTransfer(const platform::posix::SocketRecord* record,
                  const char* buffer, int length, int flags) {
  // The first failing test decides the code, so an unknown socket with bad flags reports
  // WSAENOTSOCK. A null buffer passes when the length is 0.
  if (record == nullptr) return WSAENOTSOCK;
  if (flags != 0) return WSAEOPNOTSUPP;
  if (length < 0 || (buffer == nullptr && length > 0)) return WSAEFAULT;
  if (!record->connected) return WSAENOTCONN;
  return 0;
}

}  // namespace

int recv(SOCKET s, char* buffer, int length, int flags) {
  platform::posix::SocketRecord* record = platform::posix::findSocket(s);
  if (int error = checkTransfer(record, buffer, length, flags)) {
    return fail(error);
  }
  int osError = 0;
  long received = platform::posix::sys::receiveNow(
      record->fd, buffer, static_cast<size_t>(length), &osError);
  platform::posix::afterReceive(*record, received, length, osError);
  if (received < 0) return fail(platform::posix::wsaErrorFromErrno(osError));
  return static_cast<int>(received);
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  platform::posix::SocketRecord* record = platform::posix::findSocket(s);
  if (int error = checkTransfer(record, buffer, length, flags)) {
    return fail(error);
  }
  int osError = 0;
  long sent = platform::posix::sys::sendNow(
      record->fd, buffer, static_cast<size_t>(length), &osError);
  // A count below length is handed back as it is; sending the remainder is up to the caller.
  if (sent >= 0) return static_cast<int>(sent);
  int error = platform::posix::wsaErrorFromErrno(osError);
  if (error == WSAEWOULDBLOCK) platform::posix::afterSendWouldBlock(*record);
  return fail(error);
}
