/*
 * Opens many TCP connections without blocking and counts one as open only after a NUL has arrived
 * in its reply. An Opener keeps its pending sockets in an epoll set: run() fills the free slots,
 * step() waits and carries each socket through connect, send and first reply, and a failed one
 * returns as a bare try count until its tries or the deadline run out. Answered descriptors move
 * to the OpenResult and are then the caller's to close. connectAtOnce() runs one Opener per thread
 * with a result of its own, so the threads share state only while merging.
 */
#include "tools/quaybench/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quaybench {
namespace {

// Sockets that are ready beyond this number are not lost: epoll is level-triggered here, so the
// next wait reports them.
constexpr int kMaxEvents = 256;

constexpr long kWaitSliceMs = 1000;

// Accepts dotted IPv4 only. inet_pton does no name lookup, which is why "localhost" is translated
// by hand.
bool fillAddress(const std::string& host, int port, sockaddr_in* address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  std::string dotted = host == "localhost" ? "127.0.0.1" : host;
  return inet_pton(AF_INET, dotted.c_str(), &address->sin_addr) == 1;
}

// One connection being opened.
struct Attempt {
  // Includes the current try, so it is 1 during the first.
  int tries = 0;
  bool connected = false;
  Clock::time_point begun;
  // Set once when the try begins, so connecting, sending and waiting for the reply share this one
  // limit.
  Clock::time_point giveUp;
};

// Opens connections one slot at a time with at most `inFlight` pending; the
// caller's epoll set holds exactly the pending ones.
class Opener {
 public:
  Opener(const Target& target, const std::string& request,
         const OpenOptions& options, long firstSequence, OpenResult* result)
      : target_(target),
        request_(request),
        options_(options),
        sequence_(firstSequence),
        result_(result),
        epollFd_(epoll_create1(EPOLL_CLOEXEC)) {}
  // Closes only what is still pending; answered sockets have already left pending_ and stay open
  // for the caller.
  ~Opener() {
    for (auto& [fd, attempt] : pending_) close(fd);
    close(epollFd_);
  }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  void run(int count, Clock::time_point start) {
    start_ = start;
    int toStart = count;
    while (Clock::now() < options_.deadline) {
      // Retries take free slots before new connections do. With inFlight 8 and 5 pending, this
      // starts 3.
      while ((toStart > 0 || !retryTries_.empty()) &&
             static_cast<int>(pending_.size()) < options_.inFlight) {
        int tries = 0;
        if (!retryTries_.empty()) {
          tries = retryTries_.back();
          retryTries_.pop_back();
        } else {
          --toStart;
        }
        begin(tries);
      }
      // With inFlight at least 1, the loop above leaves pending_ empty only when toStart is 0 as
      // well, so all work is finished here.
      if (pending_.empty() && retryTries_.empty()) break;
      step();
    }
    // Connections never started, waiting for a retry or still pending are disjoint groups, so each
    // one cut off by the deadline counts as failed once.
    result_->failed +=
        toStart + static_cast<long>(retryTries_.size() + pending_.size());
  }

 private:
  // `tries` is the number already made. Each try takes a new sequence number, so a retry goes out
  // from the next source address.
  void begin(int tries) {
    std::string error;
    int fd = startConnect(target_, sequence_++, &error);
    if (fd < 0) {
      failOrRetry(tries + 1, error);
      return;
    }
    Attempt attempt;
    attempt.tries = tries + 1;
    attempt.begun = Clock::now();
    attempt.giveUp =
        attempt.begun + std::chrono::milliseconds(options_.attemptTimeoutMs);
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
    pending_[fd] = attempt;
  }

  // Records a failed try; true when the connection gets another.
  bool failOrRetry(int tries, const std::string& error) {
    result_->error = error;
    // With 4 attempts, failures 1 to 3 are queued again and the fourth is final.
    if (tries < options_.attempts && Clock::now() < options_.deadline) {
      ++result_->retries;
      retryTries_.push_back(tries);
      return true;
    }
    ++result_->failed;
    return false;
  }

  // Waits once and advances what is ready; failures join retryTries_.
  void step() {
    epoll_event ready[kMaxEvents];
    // A failed wait returns -1, which skips the loop; overdue sockets are still expired below.
    int count = epoll_wait(epollFd_, ready, kMaxEvents,
                           waitTimeoutMs(nextGiveUp(), kWaitSliceMs));
    for (int i = 0; i < count; ++i) advance(ready[i].data.fd, ready[i].events);
    // Runs after the ready sockets are handled, so a reply delivered by this wait still counts
    // even if its limit has just passed.
    expireOverdue();
  }

  Clock::time_point nextGiveUp() const {
    Clock::time_point first = options_.deadline;
    for (const auto& [fd, attempt] : pending_)
      first = std::min(first, attempt.giveUp);
    return first;
  }

  void advance(int fd, uint32_t events) {
    // The entry exists: a descriptor appears once per wait, and step() begins no new sockets that
    // could reuse a number closed earlier in the batch.
    Attempt& attempt = pending_[fd];
    if (!attempt.connected) {
      int socketError = 0;
      socklen_t length = sizeof socketError;
      // The outcome of a non-blocking connect is read here. It is also 0 while the connect is
      // still under way, hence the event check that follows.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
      if (socketError != 0) {
        abandon(fd, std::string("connect: ") + std::strerror(socketError));
        return;
      }
      if (!(events & (EPOLLOUT | EPOLLIN))) return;
      attempt.connected = true;
      epoll_event event{};
      // Drops EPOLLOUT, which a connected socket with buffer room would report on every wait.
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
      if (!sendAll(fd, request_)) abandon(fd, "send failed");
      return;
    }
    char buffer[4096];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
      abandon(fd, "closed before its first reply");
      return;
    }
    // Part of a reply: the bytes are dropped and the socket stays pending, since only the arrival
    // of a NUL matters.
    if (countTextEnds(buffer, got) == 0) return;
    // The descriptor stays open with the caller, so it must leave the epoll set or later traffic
    // on it would wake this loop.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    result_->firstReplyMs.push_back(millisecondsBetween(start_, Clock::now()));
    result_->fds.push_back(fd);
    pending_.erase(fd);
  }

  void abandon(int fd, const std::string& why) {
    // Read before the erase, which destroys the attempt; callers must not touch their reference to
    // it afterwards.
    int tries = pending_[fd].tries;
    pending_.erase(fd);
    close(fd);
    failOrRetry(tries, why);
  }

  void expireOverdue() {
    Clock::time_point now = Clock::now();
    // Collected first because abandon() erases from pending_ and would invalidate the iterator of
    // a running loop.
    std::vector<int> overdue;
    for (const auto& [fd, attempt] : pending_) {
      if (now >= attempt.giveUp || now >= options_.deadline)
        overdue.push_back(fd);
    }
    for (int fd : overdue) abandon(fd, "no reply in time");
  }

  const Target& target_;
  const std::string& request_;
  OpenOptions options_;
  long sequence_;
  OpenResult* result_;
  int epollFd_;
  Clock::time_point start_;
  std::unordered_map<int, Attempt> pending_;
  std::vector<int> retryTries_;  // tries made, per connection to try again
};

void merge(OpenResult&& part, OpenResult* whole) {
  whole->fds.insert(whole->fds.end(), part.fds.begin(), part.fds.end());
  whole->firstReplyMs.insert(whole->firstReplyMs.end(),
                             part.firstReplyMs.begin(),
                             part.firstReplyMs.end());
  whole->retries += part.retries;
  whole->failed += part.failed;
  if (!part.error.empty()) whole->error = part.error;
}

}  // namespace

int startConnect(const Target& target, long sequence, std::string* error) {
  sockaddr_in to;
  if (!fillAddress(target.host, target.port, &to)) {
    *error = "'" + target.host + "' is not an IPv4 address";
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The port is chosen at connect time, per destination.
  setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000001u + sequence % kSourceAddresses);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
       errno != EINPROGRESS)) {
    *error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the benchmark.
    ssize_t sent =
        send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

long countTextEnds(const char* bytes, long count) {
  return static_cast<long>(std::count(bytes, bytes + count, '\0'));
}

OpenResult openConnections(const Target& target, int count,
                           const std::string& request,
                           const OpenOptions& options, long firstSequence) {
  OpenResult result;
  Clock::time_point start = Clock::now();
  {
    // The inner scope destroys the Opener, closing leftover sockets, before the total time is
    // taken.
    Opener opener(target, request, options, firstSequence, &result);
    opener.run(count, start);
  }
  result.seconds = millisecondsBetween(start, Clock::now()) / 1000;
  return result;
}

OpenResult connectAtOnce(const Target& target, int count, int threads,
                         const std::string& request, int timeLimitMs) {
  OpenResult result;
  std::mutex mutex;
  Clock::time_point start =
      Clock::now() + std::chrono::milliseconds(20);  // all threads are up
  OpenOptions options;
  options.attempts = 1;
  options.attemptTimeoutMs = timeLimitMs;
  options.deadline = start + std::chrono::milliseconds(timeLimitMs);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The remainder goes to the first threads: 10 connections on 4 threads are split 3, 3, 2, 2.
    int share = count / threads + (t < count % threads ? 1 : 0);
    // As many slots as connections, so a thread begins its whole share without waiting for
    // replies.
    options.inFlight = std::max(share, 1);
    // `options` is captured by value because the next pass of the loop changes inFlight.
    workers.emplace_back([&, t, share, options] {
      std::this_thread::sleep_until(start);
      OpenResult part;
      {
        Opener opener(target, request, options, t * 100000L, &part);
        opener.run(share, start);
      }
      std::lock_guard<std::mutex> lock(mutex);
      merge(std::move(part), &result);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Time to the last reply received, so waiting for connections that failed does not count.
  result.seconds = result.firstReplyMs.empty()
                       ? 0
                       : *std::max_element(result.firstReplyMs.begin(),
                                           result.firstReplyMs.end()) /
                             1000;
  return result;
}

void closeAll(std::vector<int>* fds) {
  for (int fd : *fds) close(fd);
  fds->clear();
}

}  // namespace quaybench
