/*
 * Keeps a steady request load running in background threads while the caller samples its rate and
 * longest wait. The constructor deals the sockets out to threads, and each thread sends one
 * request per socket, splits what arrives into NUL-ended texts, and follows each reply with the
 * next request. Stream state belongs to a single thread, while the counts are atomics shared by
 * all. The destructor raises the stop flag, which ends the sending and lets the threads drain
 * before they are joined.
 */
#include "tools/quaybench/closed_loop.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "tools/quaybench/sockets.h"

namespace quaybench {
namespace {

constexpr int kMaxEvents = 256;
constexpr int kWaitMs = 50;
constexpr auto kDrainLimit = std::chrono::seconds(5);

// Where a connection's stream is: between texts, in a reply, or in a
// notification.
struct Stream {
  bool atStart = true;
  bool inNotification = false;
  bool inFlight = false;
  Clock::time_point sentAt;
};

long long microsecondsSince(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::microseconds>(now - start)
      .count();
}

}  // namespace

struct ClosedLoop::Share {
  std::vector<int> fds;
  std::unordered_map<int, Stream> streams;
};

ClosedLoop::ClosedLoop(const std::vector<int>& fds, const std::string& request,
                       int threads)
    : request_(request), countStart_(Clock::now()) {
  int count = std::max(1, std::min<int>(threads, static_cast<int>(fds.size())));
  if (fds.empty()) return;
  for (int i = 0; i < count; ++i) shares_.push_back(std::make_unique<Share>());
  // Deals round robin, so shares differ by at most one: 5 sockets over 2 threads go 0, 2, 4 and 1,
  // 3. Threads start only after the shares are complete, since they read them without a lock.
  for (size_t i = 0; i < fds.size(); ++i) {
    shares_[i % count]->fds.push_back(fds[i]);
  }
  for (auto& share : shares_) {
    threads_.emplace_back([this, raw = share.get()] { work(raw); });
  }
}

ClosedLoop::~ClosedLoop() {
  stop_ = true;
  for (std::thread& thread : threads_) thread.join();
}

// A request already in flight still counts when answered, with its wait measured from the original
// send.
void ClosedLoop::restartCount() {
  replies_ = 0;
  longestUs_ = 0;
  countStart_ = Clock::now();
}

double ClosedLoop::perSecond() const {
  double seconds =
      std::chrono::duration<double>(Clock::now() - countStart_).count();
  return seconds > 0 ? replies_.load() / seconds : 0;
}

double ClosedLoop::longestWaitMs() const { return longestUs_.load() / 1000.0; }

void ClosedLoop::work(Share* share) {
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  long inFlight = 0;
  auto sendNext = [&](int fd, Stream& stream) {
    if (!sendAll(fd, request_)) {
      ++lost_;
      epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
      return;
    }
    stream.inFlight = true;
    stream.sentAt = Clock::now();
    ++inFlight;
  };
  for (int fd : share->fds) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    sendNext(fd, share->streams[fd]);
  }
  auto replied = [&](int fd, Stream& stream, Clock::time_point now) {
    if (!stream.inFlight) return;
    stream.inFlight = false;
    --inFlight;
    ++replies_;
    long long waited = microsecondsSince(stream.sentAt, now);
    long long longest = longestUs_.load();
    // A failed exchange reloads longest, so the loop ends once this wait is stored or another
    // thread has stored one at least as long.
    while (waited > longest &&
           !longestUs_.compare_exchange_weak(longest, waited)) {
    }
    if (!stop_.load()) sendNext(fd, stream);
  };
  epoll_event ready[kMaxEvents];
  Clock::time_point drainEnd = Clock::time_point::max();
  while (inFlight > 0 || !stop_.load()) {
    // The drain limit is set once, when the stop is first seen; time_point::max() marks it as not
    // yet set.
    if (stop_.load() && drainEnd == Clock::time_point::max()) {
      drainEnd = Clock::now() + kDrainLimit;
    }
    if (Clock::now() > drainEnd) break;
    int count = epoll_wait(epoll, ready, kMaxEvents, kWaitMs);
    Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      int fd = ready[i].data.fd;
      Stream& stream = share->streams[fd];
      char buffer[8192];
      ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        if (stream.inFlight) --inFlight;
        stream.inFlight = false;
        ++lost_;
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        continue;
      }
      for (ssize_t k = 0; k < got; ++k) {
        // The state outlives one read, so a text may be split across reads. For the texts "@a" and
        // "ok" the first NUL only ends the notification, and the second completes a reply.
        if (stream.atStart) {
          stream.inNotification = buffer[k] == '@' || buffer[k] == '[';
          stream.atStart = false;
        }
        if (buffer[k] != '\0') continue;
        if (!stream.inNotification) replied(fd, stream, now);
        stream.atStart = true;
        stream.inNotification = false;
      }
    }
  }
  close(epoll);
}

}  // namespace quaybench
