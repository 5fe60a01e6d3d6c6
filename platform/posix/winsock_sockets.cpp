// The socket calls that set a socket up or tear it down: socket, bind,
// listen, accept, connect, getsockname, getpeername, setsockopt, WSAAsyncSelect
// and closesocket. GUI thread only.
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/async_select.h"
#include "platform/posix/socket_table.h"
#include "platform/posix/sys_net.h"
#include "platform/posix/winsock_internal.h"

namespace {

using platform::posix::setLastError;
using platform::posix::SocketRecord;
using platform::posix::sys::Ipv4Endpoint;

int fail(int wsaError) {
  setLastError(wsaError);
  return SOCKET_ERROR;
}

// For calls that return a SOCKET, whose failure value is INVALID_SOCKET rather than SOCKET_ERROR.
SOCKET failSocket(int wsaError) {
  setLastError(wsaError);
  return INVALID_SOCKET;
}

int failFromErrno(int osError) {
  return fail(platform::posix::wsaErrorFromErrno(osError));
}

// Reads an IPv4 address argument; 0 or a Winsock error code.
int readEndpoint(const sockaddr* address, int length, Ipv4Endpoint* out) {
  // A longer length is accepted, but just the leading sockaddr_in is read.
  if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) {
    return WSAEFAULT;
  }
  // Copied into a local, so the caller's buffer needs no particular alignment.
  sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  if (in.sin_family != AF_INET) return WSAEAFNOSUPPORT;
  *out = {ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
  return 0;
}

// Callers test this before asking the system, so a buffer that is too small fails without side
// effects.
bool roomForEndpoint(const sockaddr* address, const int* length) {
  return address != nullptr && length != nullptr &&
         *length >= static_cast<int>(sizeof(sockaddr_in));
}

// Requires that roomForEndpoint passed, as nothing is checked here. The structure starts zeroed so
// that its padding carries no stray stack bytes, and *length ends as the size written even if the
// buffer was larger.
void writeEndpoint(Ipv4Endpoint endpoint, sockaddr* address, int* length) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(endpoint.port);
  out.sin_addr.s_addr = htonl(endpoint.address);
  std::memcpy(address, &out, sizeof out);
  *length = sizeof out;
}

// A BOOL, or a single byte as Windows also accepts.
bool optionIsOn(const char* value, int length) {
  int on = 0;
  if (length >= static_cast<int>(sizeof on)) {
    std::memcpy(&on, value, sizeof on);
  } else {
    on = static_cast<unsigned char>(value[0]);
  }
  return on != 0;
}

// Windows takes SO_EXCLUSIVEADDRUSE only before bind. Linux needs nothing
// more: no other socket binds a port one listens on, SO_REUSEADDR or not.
int setExclusiveAddress(SocketRecord& record, const char* value, int length) {
  if (value == nullptr || length < 1) return fail(WSAEFAULT);
  if (record.bound) return fail(WSAEINVAL);
  record.exclusiveAddress = optionIsOn(value, length);
  return 0;
}

}  // namespace

SOCKET socket(int family, int type, int protocol) {
  if (!platform::posix::winsockStarted()) {
    return failSocket(WSANOTINITIALISED);
  }
  // Only IPv4 TCP streams get past these tests; protocol 0 stands for TCP here.
  if (family != AF_INET) return failSocket(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM) return failSocket(WSAESOCKTNOSUPPORT);
  if (protocol != 0 && protocol != IPPROTO_TCP) {
    return failSocket(WSAEPROTONOSUPPORT);
  }
  int osError = 0;
  int fd = platform::posix::sys::openStream(&osError);
  if (fd < 0) {
    return failSocket(platform::posix::wsaErrorFromErrno(osError));
  }
  // The other calls look the socket up with findSocket, so it must be registered before the handle
  // goes out. The handle is the descriptor number itself.
  platform::posix::addSocket(fd);
  return static_cast<SOCKET>(fd);
}

int bind(SOCKET s, const sockaddr* address, int length) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  Ipv4Endpoint local;
  if (int error = readEndpoint(address, length, &local)) return fail(error);
  // A second bind is refused here, before the system is asked.
  if (record->bound) return fail(WSAEINVAL);
  // The kernel refuses a port someone listens on; a port another socket of
  // ours has bound but not yet listens on must be refused here.
  if (platform::posix::boundElsewhere(*record, local)) {
    return fail(WSAEADDRINUSE);
  }
  int osError = 0;
  // The address is read back after binding because the request may leave the choice to the system:
  // with port 0, localAddress receives the port actually assigned.
  if (!platform::posix::sys::bindReusable(record->fd, local, &osError) ||
      !platform::posix::sys::localEndpoint(record->fd, &record->localAddress,
                                           &osError)) {
    return failFromErrno(osError);
  }
  // Set once both steps succeeded; listen and getsockname refuse a socket without `bound`.
  record->bound = true;
  record->boundByBind = true;
  return 0;
}

int listen(SOCKET s, int backlog) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  // Tested before `bound`, so a connected socket reports WSAEISCONN whatever its binding.
  if (record->connected) return fail(WSAEISCONN);
  // Linux would bind an unbound socket to a random port on every
  // interface; Windows refuses, and so do we.
  if (!record->bound) return fail(WSAEINVAL);
  int osError = 0;
  if (!platform::posix::sys::startListening(record->fd, backlog, &osError)) {
    return failFromErrno(osError);
  }
  // Marked after the system agreed, since accept relies on `listening` to tell a listener from
  // other sockets.
  platform::posix::noteListening(*record);
  return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
  SocketRecord* listener = platform::posix::findSocket(s);
  if (listener == nullptr) return failSocket(WSAENOTSOCK);
  if (!listener->listening) return failSocket(WSAEINVAL);
  if (address != nullptr && !roomForEndpoint(address, length)) {
    return failSocket(WSAEFAULT);
  }
  Ipv4Endpoint peer{0, 0};
  int osError = 0;
  int fd =
      platform::posix::sys::acceptConnection(listener->fd, &peer, &osError);
  platform::posix::afterAccept(*listener);
  if (fd < 0) {
    return failSocket(platform::posix::wsaErrorFromErrno(osError));
  }
  SocketRecord& accepted = platform::posix::addSocket(fd);
  platform::posix::noteAccepted(*listener, accepted);
  platform::posix::lookUpPeerAtAccept(accepted);
  if (address != nullptr) writeEndpoint(peer, address, length);
  return static_cast<SOCKET>(fd);
}

int connect(SOCKET s, const sockaddr* address, int length) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  Ipv4Endpoint remote;
  if (int error = readEndpoint(address, length, &remote)) return fail(error);
  // The address is validated before the state, so a malformed address on a connected socket
  // reports the address error.
  if (record->connected) return fail(WSAEISCONN);
  if (record->listening) return fail(WSAEINVAL);
  int osError = 0;
  // The socket is marked connected right after this returns true, so success must mean an
  // established connection, not one still under way.
  if (!platform::posix::sys::connectAndWait(record->fd, remote, &osError)) {
    return failFromErrno(osError);
  }
  platform::posix::noteConnected(*record);
  return 0;
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  if (!roomForEndpoint(address, length)) return fail(WSAEFAULT);
  if (!record->bound) return fail(WSAEINVAL);
  Ipv4Endpoint local;
  int osError = 0;
  // Asks the system rather than using the localAddress that bind stored in the record.
  if (!platform::posix::sys::localEndpoint(record->fd, &local, &osError)) {
    return failFromErrno(osError);
  }
  writeEndpoint(local, address, length);
  return 0;
}

int getpeername(SOCKET s, sockaddr* address, int* length) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  if (!roomForEndpoint(address, length)) return fail(WSAEFAULT);
  Ipv4Endpoint peer;
  int osError = 0;
  // `connected` is not tested first; the system decides, and its ENOTCONN comes back as
  // WSAENOTCONN.
  if (!platform::posix::sys::peerEndpoint(record->fd, &peer, &osError)) {
    return failFromErrno(osError);
  }
  writeEndpoint(peer, address, length);
  return 0;
}

int setsockopt(SOCKET s, int level, int option, const char* value, int length) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  using platform::posix::sys::SocketFlag;
  SocketFlag flag;
  if (level == SOL_SOCKET && option == SO_EXCLUSIVEADDRUSE) {
    return setExclusiveAddress(*record, value, length);
  }
  if (level == SOL_SOCKET && option == SO_KEEPALIVE) {
    flag = SocketFlag::kKeepAlive;
  } else if (level == IPPROTO_TCP && option == TCP_NODELAY) {
    flag = SocketFlag::kNoDelay;
  } else if (level == SOL_SOCKET || level == IPPROTO_TCP) {
    return fail(WSAENOPROTOOPT);
  } else {
    return fail(WSAEINVAL);
  }
  if (value == nullptr || length < 1) return fail(WSAEFAULT);
  bool on = optionIsOn(value, length);
  int osError = 0;
  if (!platform::posix::sys::setFlag(record->fd, flag, on, &osError)) {
    return failFromErrno(osError);
  }
  return 0;
}

// Window, message and events are passed on unchecked; an unknown socket is the one failure
// reported here.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  // Every socket of this layer is non-blocking from the start.
  platform::posix::selectNotifications(*record, window, message, events);
  return 0;
}

int closesocket(SOCKET s) {
  SocketRecord* record = platform::posix::findSocket(s);
  if (record == nullptr) return fail(WSAENOTSOCK);
  // Do not use the record after this. The system reuses descriptor numbers, so a handle kept past
  // closing may later name a different socket.
  platform::posix::removeSocket(*record);
  return 0;
}
