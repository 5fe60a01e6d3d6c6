// quayfloor on Linux: one thread, one level-triggered epoll set that never
// changes while a connection lives: per readable connection one recv and one
// send of the NUL-terminated reply. A text that begins with '@' is sent
// instead, with its NUL, to every other connection in a plain loop (the
// fan-out reference). A connection whose read begins with "Framing(" is
// answered once and is framed from then on, as the plugin's framed mode: per
// read one recv and one send of as many replies as the read ends texts (held
// bytes carry over).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/floor/options.h"

namespace quayfloor {
namespace {

constexpr int kMaxEvents = 256;

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// The connections in a dense array for the send loop, with each one's place
// by descriptor so that a close removes it in O(1).
class ConnectionSet {
 public:
  void add(int fd) {
    if (static_cast<size_t>(fd) >= placeOf_.size()) {
      placeOf_.resize(fd + 1, -1);
      framed_.resize(fd + 1, 0);
    }
    placeOf_[fd] = static_cast<int>(fds_.size());
    fds_.push_back(fd);
    framed_[fd] = 0;
  }
  bool framed(int fd) const { return framed_[fd] != 0; }
  void setFramed(int fd) { framed_[fd] = 1; }
  void remove(int fd) {
    int place = placeOf_[fd];
    fds_[place] = fds_.back();
    placeOf_[fds_[place]] = place;
    fds_.pop_back();
    placeOf_[fd] = -1;
  }
  const std::vector<int>& fds() const { return fds_; }

 private:
  std::vector<int> fds_;
  std::vector<int> placeOf_;
  std::vector<char> framed_;  // by descriptor
};

class Server {
 public:
  Server(int listenFd, int epollFd, std::string reply)
      : listenFd_(listenFd), epollFd_(epollFd), reply_(std::move(reply)) {
    reply_.push_back('\0');
  }

  void acceptWaiting() {
    for (;;) {
      int fd =
          accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        close(fd);
        continue;
      }
      connections_.add(fd);
    }
  }

  void serve(int fd) {
    if (connections_.framed(fd)) {
      serveFramed(fd);
      return;
    }
    char buffer[kReceiveLimit];
    ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (received <= 0) {
      connections_.remove(fd);
      close(fd);  // also leaves the epoll set
      return;
    }
    if (buffer[0] == kFanOutMark) {
      sendToOthers(fd, buffer, static_cast<size_t>(received));
      return;
    }
    if (startsFraming(buffer, static_cast<long>(received))) {
      connections_.setFramed(fd);
    }
    send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
  }

 private:
  // One recv, then one send of a reply for every text the read ended.
  void serveFramed(int fd) {
    char buffer[kFramedReceiveLimit];
    ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (received <= 0) {
      connections_.remove(fd);
      close(fd);
      return;
    }
    size_t ended =
        static_cast<size_t>(std::count(buffer, buffer + received, '\0'));
    if (ended == 0) return;
    replies_.clear();
    for (size_t i = 0; i < ended; ++i) replies_ += reply_;
    send(fd, replies_.data(), replies_.size(), MSG_NOSIGNAL);
  }

  void sendToOthers(int from, const char* text, size_t length) {
    std::string message(text, length);
    message.push_back('\0');
    for (int fd : connections_.fds()) {
      if (fd != from) send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }
  }

  int listenFd_;
  int epollFd_;
  std::string reply_;
  std::string replies_;  // kept, so a framed read allocates nothing
  ConnectionSet connections_;
};

int listenOn(const Options& options, std::string* where) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  std::string host = options.host == "localhost" ? "127.0.0.1" : options.host;
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    *where = "'" + host + "' is not an IPv4 address";
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t length = sizeof address;
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, static_cast<int>(options.backlog)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *where = std::string("cannot listen: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  *where = host + ":" + std::to_string(ntohs(address.sin_port));
  return fd;
}

}  // namespace

int serve(const Options& options) {
  std::string where;
  int listenFd = listenOn(options, &where);
  if (listenFd < 0) {
    std::fprintf(stderr, "quayfloor: %s\n", where.c_str());
    return kExitSystem;
  }
  int epollFd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listenFd;
  if (epollFd < 0 || epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event) != 0) {
    std::fprintf(stderr, "quayfloor: epoll: %s\n", std::strerror(errno));
    return kExitSystem;
  }
  signal(SIGINT, requestStop);
  signal(SIGTERM, requestStop);
  std::printf("quayfloor: listening on %s\n", where.c_str());
  std::fflush(stdout);

  Server server(listenFd, epollFd, options.reply);
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::seconds(options.timeLimitS);
  epoll_event ready[kMaxEvents];
  while (!stopRequested && std::chrono::steady_clock::now() < deadline) {
    int count = epoll_wait(epollFd, ready, kMaxEvents, 1000);
    for (int i = 0; i < count; ++i) {
      int fd = ready[i].data.fd;
      fd == listenFd ? server.acceptWaiting() : server.serve(fd);
    }
  }
  return kExitOk;
}

}  // namespace quayfloor
