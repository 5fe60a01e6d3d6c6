// The client tools' system services over POSIX sockets and signals.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/client/system.h"

namespace quayclient::sys {
namespace {

// A type that a signal handler may write; volatile makes the main code read it afresh each time.
volatile sig_atomic_t stopFlag = 0;

void onStopSignal(int) { stopFlag = 1; }

// Resolves numeric addresses without any lookup; names go through the
// system resolver ("localhost" is answered from the hosts file).
bool resolve(const std::string& host, int port, sockaddr_storage* address,
             socklen_t* length, std::string* error) {
  addrinfo hints{};
  // Without a socket type, getaddrinfo could list the same address once per type. The port is
  // already digits, so no service name lookup is needed.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = "cannot resolve host '" + host + "': " + gai_strerror(rc);
    return false;
  }
  // Only the first address found is used. It is copied out because the list is freed before
  // returning.
  std::memcpy(address, found->ai_addr, found->ai_addrlen);
  *length = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

// Reads the flags first and changes only O_NONBLOCK, so the descriptor's other status flags
// survive.
bool setBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Finishes a non-blocking connect within `timeoutMs`.
bool awaitConnect(int fd, int timeoutMs, std::string* error) {
  pollfd entry{fd, POLLOUT, 0};
  int rc;
  // A signal during the wait restarts the poll instead of failing the connect.
  do {
    rc = poll(&entry, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    *error = "connection timed out";
    return false;
  }
  // Writable only means that the connect has ended, not that it succeeded. SO_ERROR holds the
  // outcome: 0 when connected, or a code such as ECONNREFUSED.
  int socketError = 0;
  socklen_t length = sizeof socketError;
  // If poll failed, getsockopt is not called, so errno still belongs to the call that failed.
  if (rc < 0 ||
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length) < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (socketError != 0) {
    *error = std::strerror(socketError);
    return false;
  }
  return true;
}

// Connects the new socket `fd`; false with *error set on failure.
bool connectSocket(int fd, const sockaddr_storage& address, socklen_t length,
                   int timeoutMs, std::string* error) {
  if (!setBlocking(fd, false)) {
    *error = std::string("fcntl: ") + std::strerror(errno);
    return false;
  }
  // A non-blocking connect may finish at once and return 0. Otherwise EINPROGRESS is the normal
  // answer and the wait with a time limit begins; other errors are final.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) {
      *error = std::strerror(errno);
      return false;
    }
    if (!awaitConnect(fd, timeoutMs, error)) return false;
  }
  // Must be undone before the socket is handed out: on a non-blocking socket a full send buffer
  // would make sendSome() return -1, which Connection::send() takes as a lost connection.
  if (!setBlocking(fd, true)) {
    *error = std::string("fcntl: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

}  // namespace

Socket connectTo(const std::string& host, int port, int timeoutMs,
                 std::string* error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!resolve(host, port, &address, &length, error)) return kNoSocket;
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return kNoSocket;
  }
  // connectSocket() leaves the descriptor open when it fails, so it is closed here for all its
  // error paths.
  if (!connectSocket(fd, address, length, timeoutMs, error)) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

void closeSocket(Socket socket) { ::close(socket); }

long sendSome(Socket socket, const char* bytes, std::size_t size) {
  for (;;) {
    ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
    // Retries only when a signal came before any byte was sent. A partial count goes back to the
    // caller, which sends the rest.
    if (sent >= 0 || errno != EINTR) return static_cast<long>(sent);
  }
}

Receive receiveSome(Socket socket, char* buffer, std::size_t size,
                    int timeoutMs, std::size_t* got) {
  pollfd entry{socket, POLLIN, 0};
  int rc = poll(&entry, 1, timeoutMs);
  // An interrupted wait is not retried here, so that the caller gets a chance to look at
  // stopRequested() or its deadline.
  if (rc < 0) return errno == EINTR ? Receive::kNothing : Receive::kFailed;
  if (rc == 0) return Receive::kNothing;
  // poll also wakes for a hang-up or an error, even though only POLLIN was asked for. recv then
  // tells them apart: 0 for an orderly close, -1 with errno for an error.
  ssize_t received = ::recv(socket, buffer, size, 0);
  if (received > 0) {
    *got = static_cast<std::size_t>(received);
    return Receive::kData;
  }
  if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
    return Receive::kNothing;
  }
  return received == 0 || errno == ECONNRESET ? Receive::kClosed
                                              : Receive::kFailed;
}

void watchStopRequests() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopFlag != 0; }

std::string toUtf8(const std::string& text) { return text; }

void binaryStdout() {}  // POSIX never changes the bytes

}  // namespace quayclient::sys
