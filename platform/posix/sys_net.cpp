// The POSIX side of the socket layer. Includes no header of the Winsock
// names; see sys_net.h.
#include "platform/posix/sys_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform::posix::sys {
namespace {

// Carries out the layer's IPv4 TCP work with plain POSIX calls. Sockets are non-blocking and
// close-on-exec from the start, whether opened or accepted, and both kinds pass through
// raiseDescriptor, so none is numbered 0, 1 or 2. Endpoints are in host byte order everywhere
// outside toSockaddr and fromSockaddr. Calls that take osError store the errno value there only
// when they fail. Reads and sends return at once, while connectAndWait and resolveIpv4 can block
// the calling thread.
constexpr int kLowestSocketDescriptor = 3;

// Must run directly after the failing call, before anything else can change errno.
bool failed(int* osError) {
  *osError = errno;
  return false;
}

// Moves a descriptor that landed on 0, 1 or 2 above them. The non-blocking
// flag belongs to the open file and survives the move.
int raiseDescriptor(int fd, int* osError) {
  if (fd < 0) {
    *osError = errno;
    return -1;
  }
  if (fd >= kLowestSocketDescriptor) return fd;
  // Takes the lowest free number from 3 up. Close-on-exec belongs to the descriptor, not the open
  // file, so the duplicate has to ask for it again.
  int raised = fcntl(fd, F_DUPFD_CLOEXEC, kLowestSocketDescriptor);
  // The close below may overwrite errno. The low descriptor is closed even when the move failed,
  // so nothing leaks.
  int savedError = errno;
  close(fd);
  if (raised < 0) *osError = savedError;
  return raised;
}

sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
  return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Waits until a connection attempt in progress has an outcome.
bool awaitConnection(int fd, int* osError) {
  pollfd waiter{fd, POLLOUT, 0};
  int ready;
  do {
    // No timeout of its own: the wait ends when the kernel completes the attempt or gives it up.
    ready = poll(&waiter, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return failed(osError);
  int error = 0;
  socklen_t length = sizeof error;
  // A refused attempt also ends the poll, so being ready does not mean being connected. SO_ERROR
  // tells which: 0 for success, else the reason, such as ECONNREFUSED.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return failed(osError);
  }
  if (error != 0) {
    *osError = error;
    return false;
  }
  return true;
}

}  // namespace

int openStream(int* osError) {
  return raiseDescriptor(
      ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0),
      osError);
}

bool bindReusable(int fd, Ipv4Endpoint local, int* osError) {
  int on = 1;
  // Has to be set before bind to have effect. It lets a server take its port again while old
  // connections sit in TIME_WAIT. Linux also lets two such sockets share an address while neither
  // listens; boundElsewhere (socket_table.h) detects that within this process.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return failed(osError);
  }
  sockaddr_in address = toSockaddr(local);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return failed(osError);
  }
  return true;
}

bool startListening(int fd, int backlog, int* osError) {
  if (::listen(fd, backlog) != 0) return failed(osError);
  return true;
}

int acceptConnection(int fd, Ipv4Endpoint* peer, int* osError) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int accepted;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are given again.
    accepted = accept4(fd, reinterpret_cast<sockaddr*>(&address), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  accepted = raiseDescriptor(accepted, osError);
  if (accepted >= 0 && peer) *peer = fromSockaddr(address);
  return accepted;
}

bool connectAndWait(int fd, Ipv4Endpoint remote, int* osError) {
  sockaddr_in address = toSockaddr(remote);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
      0) {
    return true;
  }
  // An interrupted connect carries on in the kernel, and calling it again would fail with
  // EALREADY, so both cases wait for the outcome.
  if (errno != EINPROGRESS && errno != EINTR) return failed(osError);
  return awaitConnection(fd, osError);
}

bool localEndpoint(int fd, Ipv4Endpoint* local, int* osError) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failed(osError);
  }
  *local = fromSockaddr(address);
  return true;
}

bool peerEndpoint(int fd, Ipv4Endpoint* peer, int* osError) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failed(osError);
  }
  *peer = fromSockaddr(address);
  return true;
}

bool setFlag(int fd, SocketFlag flag, bool on, int* osError) {
  int value = on ? 1 : 0;
  // Every flag other than kKeepAlive is taken as TCP_NODELAY, here and in the next line, so a new
  // SocketFlag needs its own case in both.
  int level = flag == SocketFlag::kKeepAlive ? SOL_SOCKET : IPPROTO_TCP;
  int name = flag == SocketFlag::kKeepAlive ? SO_KEEPALIVE : TCP_NODELAY;
  if (setsockopt(fd, level, name, &value, sizeof value) != 0) {
    return failed(osError);
  }
  return true;
}

long receiveNow(int fd, char* buffer, size_t length, int* osError) {
  ssize_t received;
  do {
    // Returns 0 at the end of the stream. With nothing waiting it returns -1 and EAGAIN.
    received = ::recv(fd, buffer, length, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0) *osError = errno;
  return received;
}

long sendNow(int fd, const char* buffer, size_t length, int* osError) {
  ssize_t sent;
  do {
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by default
    // ends the process; this way it fails with EPIPE. Fewer bytes than `length` may be taken.
    sent = ::send(fd, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) *osError = errno;
  return sent;
}

Pending peekPending(int fd, int* osError) {
  char byte;
  ssize_t received;
  do {
    // The byte stays in the socket's buffer, so a later receiveNow still returns it.
    received = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received > 0) return Pending::kData;
  if (received == 0) return Pending::kEndOfStream;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return Pending::kNothing;
  *osError = errno;
  return Pending::kError;
}

void closeDescriptor(int fd) { close(fd); }

bool resolveIpv4(const char* name, std::string* canonicalName,
                 std::vector<uint32_t>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // With no socket type given, each address would be listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* results = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &results) != 0) return false;
  addresses->clear();
  *canonicalName = name;
  for (addrinfo* entry = results; entry; entry = entry->ai_next) {
    // getaddrinfo sets the canonical name on the first entry only; failing that, the name asked
    // for stands.
    if (entry->ai_canonname && entry == results) {
      *canonicalName = entry->ai_canonname;
    }
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    uint32_t address =
        fromSockaddr(*reinterpret_cast<const sockaddr_in*>(entry->ai_addr))
            .address;
    if (std::find(addresses->begin(), addresses->end(), address) ==
        addresses->end()) {
      addresses->push_back(address);
    }
  }
  freeaddrinfo(results);
  return !addresses->empty();
}

std::string localHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is kept out of reach and stays zero, so a name cut to fit is still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace platform::posix::sys
