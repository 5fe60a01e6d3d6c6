// quayfloor: the least a server can do for Quayport's request pattern, so
// that the benchmark has a floor to measure the plugin against. See kUsage.
//
// One thread, one level-triggered epoll set that never changes while a
// connection lives: per readable connection one recv and one send of the
// NUL-terminated reply. A text that begins with '@' is sent instead, with its
// NUL, to every other connection in a plain loop (the fan-out reference). A
// connection whose read begins with "Framing(" is answered once and is framed
// from then on, as the plugin's framed mode: per read one recv and one send
// of as many replies as the read ends texts (held bytes carry over).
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

#include "tools/client/args.h"
#include "tools/client/connection.h"

namespace quayfloor {
namespace {

enum ExitCode { kExitOk = 0, kExitUsage = 1, kExitSystem = 2 };

constexpr char kUsage[] =
    "usage: quayfloor [--host H] [--port P] [--backlog N] [--reply TEXT]\n"
    "                 [--time-limit S]\n"
    "\n"
    "A minimal single-threaded epoll server on loopback: the floor against\n"
    "which `make bench` measures the stand-in host with Quayport.\n"
    "Each readable connection gets one recv and one send of REPLY and its "
    "NUL;\n"
    "a text beginning with '@' is sent (with its NUL) to every other\n"
    "connection instead. After a read beginning with \"Framing(\" (answered\n"
    "once) a connection is framed: each read gets one send of one REPLY per\n"
    "NUL it holds. Prints \"quayfloor: listening on H:P\" when ready.\n"
    "\n"
    "  --host H          loopback address to listen on (default 127.0.0.1)\n"
    "  --port P          port, 0 for any free one (default 0)\n"
    "  --backlog N       listen backlog (default 10, as the plugin's)\n"
    "  --reply TEXT      the reply (default the stand-in host's answer to\n"
    "                    GetBBVersion(): \"bbLean 1.17.1 (quayhost)\" quoted)\n"
    "  --time-limit S    exit by itself after S seconds (default 900)\n"
    "  --help            this text\n"
    "\n"
    "SIGINT or SIGTERM stop it. exit status: 0 done, 1 usage error,\n"
    "2 cannot listen\n";

constexpr int kReceiveLimit = 1023;        // the plugin's read size
constexpr int kFramedReceiveLimit = 8192;  // the plugin's framed read size
constexpr char kFramingName[] = "Framing(";
constexpr int kMaxEvents = 256;

struct Options {
  std::string host = "127.0.0.1";
  long port = 0;
  long backlog = 10;
  std::string reply = "\"bbLean 1.17.1 (quayhost)\"";
  long timeLimitS = 900;
  bool help = false;
};

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

bool takeOption(quayclient::ArgReader& args, Options* options,
                std::string* error) {
  const std::string& name = args.name();
  if (name == "host") return args.value(&options->host, error);
  if (name == "port") return args.number(0, 65535, &options->port, error);
  if (name == "backlog") return args.number(1, 65535, &options->backlog, error);
  if (name == "reply") return args.value(&options->reply, error);
  if (name == "time-limit") {
    return args.number(1, 86400, &options->timeLimitS, error);
  }
  if (name == "help") return (options->help = true, args.noValue(error));
  *error = "unknown option " + args.spelled();
  return false;
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  auto take = [options](quayclient::ArgReader& args, std::string* error) {
    return takeOption(args, options, error);
  };
  if (!quayclient::takeAllOptions(argc, argv, take, error)) return false;
  if (!options->help && !quayclient::isLoopbackHost(options->host)) {
    *error = "'" + options->host + "' is not a loopback address";
    return false;
  }
  return true;
}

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
    if (buffer[0] == '@') {
      sendToOthers(fd, buffer, static_cast<size_t>(received));
      return;
    }
    size_t nameLength = sizeof kFramingName - 1;
    if (static_cast<size_t>(received) >= nameLength &&
        std::strncmp(buffer, kFramingName, nameLength) == 0) {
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

int run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "quayfloor: %s (try --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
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

}  // namespace
}  // namespace quayfloor

int main(int argc, char** argv) { return quayfloor::run(argc, argv); }
