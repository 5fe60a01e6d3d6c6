#include "posix_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace peer {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Also true for a hang-up or an error, which the recv that follows then tells apart. A timeout and
// a failed poll both count as not readable.
bool readable(int fd, int timeoutMs) {
  pollfd waiter{fd, POLLIN, 0};
  return poll(&waiter, 1, timeoutMs) > 0;
}

}  // namespace

int connectTo(uint16_t port, int receiveBufferBytes) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connect because TCP settles its window scaling during the handshake.
  if (receiveBufferBytes > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
               sizeof receiveBufferBytes);
  }
  sockaddr_in address = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int listenOnLoopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system choose a free port; getsockname then writes the chosen one back into
  // address.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the data, so the next call starts at the offset reached.
    // MSG_NOSIGNAL makes a closed peer an error that ends the loop, where SIGPIPE would end the
    // test process.
    ssize_t sent =
        send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    done += static_cast<size_t>(sent);
  }
}

std::string receive(int fd, size_t count, int timeoutMs) {
  std::string received;
  char buffer[65536];
  // The timeout starts anew with each chunk, so the whole call can take longer than timeoutMs.
  while (received.size() < count && readable(fd, timeoutMs)) {
    // Never asks for more than is still missing, so bytes after count stay in the socket. For
    // 70000 bytes, a full first read of 65536 leaves 4464 to ask for.
    size_t want = count - received.size();
    if (want > sizeof buffer) want = sizeof buffer;
    ssize_t got = recv(fd, buffer, want, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

bool seesEndOfStream(int fd, int timeoutMs) {
  char byte;
  // recv gives 0 only at the end of the stream. Waiting data makes this false and loses one byte,
  // so read what is expected first.
  return readable(fd, timeoutMs) && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

void closeOrderly(int fd) { close(fd); }

uint16_t localPortOf(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return 0;
  }
  return local.sin_port;
}

void closeWithReset(int fd) {
  // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
  linger immediate{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
  close(fd);
}

bool keepAliveEnabled(int fd) {
  int value = 0;
  socklen_t length = sizeof value;
  return getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length) == 0 &&
         value != 0;
}

bool noDelayEnabled(int fd) {
  int value = 0;
  socklen_t length = sizeof value;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 &&
         value != 0;
}

bool descriptorOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

std::string executablePath() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
}

std::string makeTempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/quayplatform-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  return mkdtemp(&pattern[0]) ? pattern : "";
}

bool makeSymlink(const std::string& target, const std::string& link) {
  return symlink(target.c_str(), link.c_str()) == 0;
}

StandardDescriptorsClosed::StandardDescriptorsClosed() {
  for (int fd = 0; fd < 3; ++fd) {
    // The copy goes to 10 or above: a plain dup would put the copy of 1 into the 0 just closed,
    // and the next round would go wrong. A descriptor that was not open saves -1, which the
    // destructor skips.
    saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
  }
}

StandardDescriptorsClosed::~StandardDescriptorsClosed() {
  for (int fd = 0; fd < 3; ++fd) {
    if (saved_[fd] < 0) continue;
    // dup2 also closes whatever has taken the number in the meantime.
    dup2(saved_[fd], fd);
    close(saved_[fd]);
  }
}

}  // namespace peer
