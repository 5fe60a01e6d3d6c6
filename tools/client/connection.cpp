#include "tools/client/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quayclient {
namespace {

constexpr size_t kReadChunk = 65536;

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - Clock::now())
                  .count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Resolves numeric addresses without any lookup; names go through the
// system resolver ("localhost" is answered from the hosts file).
bool resolve(const std::string& host, int port, sockaddr_storage* address,
             socklen_t* length, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = "cannot resolve host '" + host + "': " + gai_strerror(rc);
    return false;
  }
  std::memcpy(address, found->ai_addr, found->ai_addrlen);
  *length = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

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
  do {
    rc = poll(&entry, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    *error = "connection timed out";
    return false;
  }
  int socketError = 0;
  socklen_t length = sizeof socketError;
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

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& host, int port,
                                             int timeoutMs,
                                             std::string* error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!resolve(host, port, &address, &length, error)) return nullptr;
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  auto connection = std::make_unique<Connection>(fd);
  if (!setBlocking(fd, false)) {
    *error = std::string("fcntl: ") + std::strerror(errno);
    return nullptr;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) {
      *error = std::strerror(errno);
      return nullptr;
    }
    if (!awaitConnect(fd, timeoutMs, error)) return nullptr;
  }
  if (!setBlocking(fd, true)) {
    *error = std::string("fcntl: ") + std::strerror(errno);
    return nullptr;
  }
  int one = 1;  // texts are small and each must leave at once
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return connection;
}

Connection::Connection(int fd) : fd_(fd) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool Connection::fill(int timeoutMs) {
  if (closed_) return false;
  pollfd entry{fd_, POLLIN, 0};
  int rc = poll(&entry, 1, timeoutMs);
  if (rc < 0) return errno == EINTR;
  if (rc == 0) return false;
  char chunk[kReadChunk];
  ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
  if (got > 0) {
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  closed_ = true;
  failed_ = got < 0 && errno != ECONNRESET;
  return false;
}

ReadStatus Connection::readText(int timeoutMs, std::string* text,
                                char terminator) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end = buffer_.find(terminator);
    if (end != std::string::npos) {
      text->assign(buffer_, 0, end + 1);
      buffer_.erase(0, end + 1);
      return ReadStatus::kText;
    }
    if (closed_) return failed_ ? ReadStatus::kError : ReadStatus::kClosed;
    int left = msLeft(deadline);
    if (left == 0) return ReadStatus::kTimeout;
    fill(left);
  }
}

bool Connection::waitQuiet(int quietMs, std::string* arrived) {
  auto deadline = Clock::now() + std::chrono::milliseconds(quietMs);
  std::string got;
  got.swap(buffer_);
  int left;
  while (!closed_ && (left = msLeft(deadline)) > 0) {
    fill(left);
    got += buffer_;
    buffer_.clear();
  }
  bool quiet = got.empty();
  if (arrived != nullptr) *arrived += got;
  return quiet;
}

bool Connection::waitClosed(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int left;
  while (!closed_ && (left = msLeft(deadline)) > 0) fill(left);
  return closed_;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

bool parseInt(const char* text, long min, long max, long* value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

}  // namespace quayclient
