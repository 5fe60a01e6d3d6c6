// PageServer: one poll loop over three listeners and their connections.
#include "tests/e2e/page_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace e2e {
namespace {

// Serves test pages, records requests and relays connections, all from one background thread that
// owns the connection table. Each round polls the listeners and open connections, accepts, then
// reads at most one chunk per ready descriptor; when a reader returns true, its connection is
// closed. The mutex guards the page, the result and the two logs, which test threads set or copy
// out, and it is released before anything is sent. The poll timeout of 20 ms bounds how long an
// idle loop takes to notice that it should stop.
constexpr int kPollMs = 20;
constexpr size_t kRequestLimit = 1 << 20;
constexpr char kHeadEnd[] = "\r\n\r\n";

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A non-blocking listener on a free loopback port; -1 on failure.
int listenOnFreePort(int* port) {
  // Non-blocking, so that accept4() returns at once if the connection that poll() announced has
  // gone by then. Port 0 lets the system pick a free port, and getsockname() reads back which one
  // it was.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) ||
      listen(fd, 16) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// The Content-Length of a request head, 0 when it has none; past
// kRequestLimit it reads as one more, which no request may have.
size_t contentLength(const std::string& head) {
  // The leading CRLF ties the match to the start of a header line, so the same words inside
  // another header's value do not count. sizeof includes the terminating NUL, hence the - 1.
  static const char kName[] = "\r\ncontent-length:";
  for (size_t at = head.find("\r\n"); at != std::string::npos;
       at = head.find("\r\n", at + 2)) {
    if (strncasecmp(head.c_str() + at, kName, sizeof kName - 1) == 0) {
      unsigned long length =
          std::strtoul(head.c_str() + at + sizeof kName - 1, nullptr, 10);
      // The clamp keeps the sum of head and body length in readRequest() from overflowing: a
      // stated 5000000 comes back as 1048577.
      return std::min<unsigned long>(length, kRequestLimit + 1);
    }
  }
  return 0;
}

// The request target of a head: "/path?query".
std::string requestTarget(const std::string& head) {
  size_t start = head.find(' ');
  if (start == std::string::npos) return "";
  size_t end = head.find(' ', start + 1);
  if (end == std::string::npos) return "";
  return head.substr(start + 1, end - start - 1);
}

std::string percentDecoded(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign: "a%20b" becomes "a b", while a
    // trailing "%2" is copied as it stands. A plus sign is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(
          std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string response(const std::string& status, const std::string& type,
                     const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// Sends all of `bytes` unless the peer is gone or stops reading for a
// second.
void sendAll(int fd, const char* bytes, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE would
    // end the whole test process.
    ssize_t done = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (done > 0) {
      sent += static_cast<size_t>(done);
    } else if (done < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      if (poll(&writable, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void sendAll(int fd, const std::string& bytes) {
  sendAll(fd, bytes.data(), bytes.size());
}

// A blocking connection to 127.0.0.1:port made non-blocking; -1 on failure.
int connectToLoopback(int port) {
  // Blocking during connect(), so that success or refusal is known on return. The flag is added
  // afterwards because sendAll() and relayFrom() count on EAGAIN instead of waiting inside the
  // call.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  if (fd < 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PageServer::PageServer() {
  pageListener_ = listenOnFreePort(&pagePort_);
  captureListener_ = listenOnFreePort(&capturePort_);
  relayListener_ = listenOnFreePort(&relayPort_);
  if (ok()) thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  stopping_ = true;
  // Joining comes first: afterwards the serving thread no longer touches connections_ or the
  // listeners, so they can be closed without the mutex.
  if (thread_.joinable()) thread_.join();
  for (auto& [fd, connection] : connections_) close(fd);
  for (int listener : {pageListener_, captureListener_, relayListener_}) {
    if (listener >= 0) close(listener);
  }
}

bool PageServer::ok() const {
  return pageListener_ >= 0 && captureListener_ >= 0 && relayListener_ >= 0;
}

std::string PageServer::pageUrl() const {
  return "http://127.0.0.1:" + std::to_string(pagePort_) + "/page.html";
}

void PageServer::setPage(std::string page) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_ = std::move(page);
}

std::optional<std::string> PageServer::awaitDone(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before waiting as well, so a /done that came earlier returns at once.
  // The result is not cleared, so later calls return it again.
  doneChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return done_.has_value(); });
  return done_;
}

std::vector<CapturedRequest> PageServer::captured() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return captured_;
}

std::vector<RelayedConnection> PageServer::relayed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return relayed_;
}

void PageServer::serve() {
  while (!stopping_) {
    std::vector<pollfd> fds = {{pageListener_, POLLIN, 0},
                               {captureListener_, POLLIN, 0},
                               {relayListener_, POLLIN, 0}};
    for (const auto& [fd, connection] : connections_) {
      fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), kPollMs) <= 0) continue;
    // Accepting before the loop below closes anything means that a descriptor number freed in this
    // round cannot already belong to a new connection when its old entry in fds is reached.
    if (fds[0].revents) acceptOn(pageListener_, Role::kPage);
    if (fds[1].revents) acceptOn(captureListener_, Role::kCapture);
    if (fds[2].revents) acceptOn(relayListener_, Role::kRelayBrowser);
    for (size_t i = 3; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // A relay closes both of its sides at once: the other may be gone.
      auto found = connections_.find(fds[i].fd);
      if (found == connections_.end()) continue;
      if (readFrom(found->first, found->second)) closeConnection(found->first);
    }
  }
}

void PageServer::acceptOn(int listener, Role role) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (role == Role::kRelayBrowser) {
    startRelay(fd);
  } else {
    connections_[fd].role = role;
  }
}

// A browser connection the target cannot be reached for is closed
// unrecorded, so that it never passes for one the target ended.
void PageServer::startRelay(int browserFd) {
  int targetFd = connectToLoopback(relayTarget_);
  if (targetFd < 0) {
    close(browserFd);
    return;
  }
  size_t index;
  {
    // The connections remember an index because relayed_ may move its elements as it grows;
    // entries are never removed, so the index stays valid.
    std::lock_guard<std::mutex> lock(mutex_);
    index = relayed_.size();
    relayed_.emplace_back();
  }
  connections_[browserFd] = {Role::kRelayBrowser, "", targetFd, index};
  connections_[targetFd] = {Role::kRelayTarget, "", browserFd, index};
}

void PageServer::closeConnection(int fd) {
  close(fd);
  connections_.erase(fd);
}

bool PageServer::readFrom(int fd, Connection& connection) {
  if (connection.role == Role::kRelayBrowser ||
      connection.role == Role::kRelayTarget) {
    return relayFrom(fd, connection);
  }
  return readRequest(fd, connection);
}

bool PageServer::readRequest(int fd, Connection& connection) {
  char chunk[4096];
  ssize_t got = recv(fd, chunk, sizeof chunk, 0);
  if (got < 0) return errno != EAGAIN && errno != EINTR;
  if (got == 0) return true;
  std::string& received = connection.received;
  received.append(chunk, static_cast<size_t>(got));
  size_t headEnd = received.find(kHeadEnd);
  if (headEnd == std::string::npos) return received.size() > kRequestLimit;
  CapturedRequest request;
  // headEnd is where the blank line's CRLF pair starts; adding its 4 characters keeps it in the
  // head. A bare "GET / HTTP/1.1" gives 14 + 4 = 18 bytes, the figure /captured then reports.
  request.head = received.substr(0, headEnd + sizeof kHeadEnd - 1);
  size_t bodyLength = contentLength(request.head);
  if (received.size() < request.head.size() + bodyLength) {
    return received.size() > kRequestLimit;
  }
  request.body = received.substr(request.head.size(), bodyLength);
  if (connection.role == Role::kCapture) {
    {
      // Recorded before the answer goes out, so a page that has seen the 404 finds its request
      // counted when it asks /captured.
      std::lock_guard<std::mutex> lock(mutex_);
      captured_.push_back(request);
    }
    sendAll(fd, response("404 Not Found", "text/plain", ""));
  } else {
    sendAll(fd, answerPageRequest(requestTarget(request.head)));
  }
  return true;
}

// Passes what `fd` has to its peer and records it. The target's end shuts
// the browser's side for writing and leaves it open for reading; the
// browser's end closes both sides.
bool PageServer::relayFrom(int fd, Connection& connection) {
  bool fromTarget = connection.role == Role::kRelayTarget;
  char chunk[4096];
  ssize_t got = recv(fd, chunk, sizeof chunk, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  int peer = connection.peer;
  if (got > 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      RelayedConnection& record = relayed_[connection.relayIndex];
      (fromTarget ? record.fromTarget : record.fromBrowser)
          .append(chunk, static_cast<size_t>(got));
    }
    if (peer >= 0) sendAll(peer, chunk, static_cast<size_t>(got));
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    RelayedConnection& record = relayed_[connection.relayIndex];
    (fromTarget ? record.targetEnded : record.browserEnded) = true;
    // When the browser ends first, the target's side is closed below without being read again, so
    // targetEnded stays false.
    if (fromTarget) record.targetEndedFirst = !record.browserEnded;
  }
  if (peer < 0) return true;
  if (fromTarget) {
    shutdown(peer, SHUT_WR);
    // The target's descriptor is closed on return and its number may go to a new connection; a
    // peer left in place would send the browser's later bytes there.
    connections_[peer].peer = -1;
  } else {
    closeConnection(peer);
  }
  return true;
}

std::string PageServer::answerPageRequest(const std::string& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (target == "/page.html") {
    return response("200 OK", "text/html; charset=utf-8", page_);
  }
  if (target == "/captured") {
    return response("200 OK", "text/plain",
                    captured_.empty()
                        ? "-1"
                        : std::to_string(captured_.back().head.size()));
  }
  if (target.rfind("/done?", 0) == 0) {
    // The six characters skipped are "/done?", so "/done?ok%201" gives "ok 1". A later /done
    // replaces the result.
    done_ = percentDecoded(target.substr(6));
    doneChanged_.notify_all();
    return response("200 OK", "text/plain", "");
  }
  return response("404 Not Found", "text/plain", "");
}

}  // namespace e2e
