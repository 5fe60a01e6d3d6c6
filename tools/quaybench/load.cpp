/*
 * Puts load on connections and times the answers. A round splits the sockets among threads,
 * releases them together through a gate, lets each thread keep one request per socket in flight,
 * and adds up the results after the join. Two other measures time the last of many events: the
 * final close after a half-close of every socket, and the final arrival after a trigger. Worker
 * threads each have their own epoll set and sockets, so what they report is combined only at the
 * end.
 */
#include "tools/quaybench/load.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quaybench {
namespace {

constexpr int kMaxEvents = 512;

constexpr long kWaitSliceMs = 100;

int waitMs(Clock::time_point until) {
  return waitTimeoutMs(until, kWaitSliceMs);
}

// Threads that start together: each calls arriveAndWait() once it is set up;
// the last one to arrive gives everyone the same release time.
class StartGate {
 public:
  explicit StartGate(int parties) : waiting_(parties) {}
  // The count drops under the mutex and the wait tests it as a condition, so a spurious wake-up,
  // or a notification sent before a thread waits, does no harm. A gate serves once, as the count
  // is not reset, and it stays shut until the given number of threads have arrived.
  Clock::time_point arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      release_ = Clock::now();
      opened_.notify_all();
    }
    opened_.wait(lock, [this] { return waiting_ == 0; });
    return release_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int waiting_;
  Clock::time_point release_;
};

// One epoll set over a share of the connections.
class EpollSet {
 public:
  explicit EpollSet(const std::vector<int>& fds)
      : fd_(epoll_create1(EPOLL_CLOEXEC)) {
    for (int fd : fds) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = fd;
      epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event);
    }
  }
  ~EpollSet() { close(fd_); }
  EpollSet(const EpollSet&) = delete;
  EpollSet& operator=(const EpollSet&) = delete;

  // A failed wait, such as one cut short by a signal, reads as no events, so callers just loop and
  // check their deadline again.
  int wait(epoll_event* ready, Clock::time_point until) {
    int count = epoll_wait(fd_, ready, kMaxEvents, waitMs(until));
    return count < 0 ? 0 : count;
  }
  void forget(int fd) { epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr); }

 private:
  int fd_;
};

// Deals round robin: 7 sockets over 3 threads give parts of 3, 2 and 2. There are no more parts
// than sockets, except that an empty list still gives one empty part.
std::vector<std::vector<int>> shares(const std::vector<int>& fds, int threads) {
  int count = std::max(1, std::min<int>(threads, static_cast<int>(fds.size())));
  std::vector<std::vector<int>> result(count);
  for (size_t i = 0; i < fds.size(); ++i) result[i % count].push_back(fds[i]);
  return result;
}

// Reads what is there; the number of texts that ended, or -1 at end of
// stream or on an error.
long readTexts(int fd) {
  char buffer[8192];
  ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (got <= 0) return -1;
  return countTextEnds(buffer, got);
}

// One client thread of a round.
class RoundWorker {
 public:
  // Keeps references to all three arguments, so they must outlive the worker. The sockets are
  // registered here, before run reaches the gate, which keeps that setup out of the timed window.
  RoundWorker(const std::vector<int>& fds, const std::string& request,
              const RoundPlan& plan)
      : fds_(fds), request_(request), plan_(plan), set_(fds) {}

  void run(StartGate* gate, RoundResult* result) {
    Clock::time_point release = gate->arriveAndWait();
    window_ = CommonWindow::after(release, plan_.warmup, plan_.window);
    Clock::time_point drainEnd = window_.end + plan_.drainLimit;
    // With a fixed number of requests there is no drain period, so the window's end cuts the round
    // off.
    if (plan_.requestsPerConnection > 0) drainEnd = window_.end;
    for (int fd : fds_) sendNext(fd);
    epoll_event ready[kMaxEvents];
    while (inFlight_ > 0 && Clock::now() < drainEnd) {
      int count = set_.wait(ready, drainEnd);
      Clock::time_point now = Clock::now();
      for (int i = 0; i < count; ++i) take(ready[i].data.fd, now);
    }
    result->window = window_;
    result->counted = counted_;
    result->total = total_;
    result->lost = lost_ + inFlight_;
  }

 private:
  void sendNext(int fd) {
    if (!sendAll(fd, request_)) {
      ++lost_;
      set_.forget(fd);
      return;
    }
    ++inFlight_;
    ++sent_[fd];
  }

  bool wantsMore(int fd, Clock::time_point now) {
    if (plan_.requestsPerConnection > 0) {
      return sent_[fd] < plan_.requestsPerConnection;
    }
    return !window_.closed(now);
  }

  void take(int fd, Clock::time_point now) {
    long ended = readTexts(fd);
    if (ended < 0) {
      --inFlight_;
      ++lost_;
      set_.forget(fd);
      return;
    }
    if (ended == 0) return;
    // Texts add up across reads until the request is complete: with textsPerRequest 4, reads that
    // end 3 and then 1 texts make one answered request and add 4 to the total. All 4 are judged by
    // the time of the last read, even if the first 3 came before the window opened.
    long& arrived = arrived_[fd];
    arrived += ended;
    if (arrived < plan_.textsPerRequest) return;
    arrived = 0;
    --inFlight_;
    total_ += plan_.textsPerRequest;
    if (window_.counts(now)) counted_ += plan_.textsPerRequest;
    if (wantsMore(fd, now)) sendNext(fd);
  }

  const std::vector<int>& fds_;
  const std::string& request_;
  const RoundPlan& plan_;
  EpollSet set_;
  CommonWindow window_;
  std::unordered_map<int, long> sent_;
  std::unordered_map<int, long> arrived_;  // texts of the request in flight
  long inFlight_ = 0, counted_ = 0, total_ = 0, lost_ = 0;
};

}  // namespace

RoundResult runRound(const std::vector<int>& fds, const std::string& request,
                     const RoundPlan& plan) {
  std::vector<std::vector<int>> parts = shares(fds, plan.threads);
  std::vector<RoundResult> results(parts.size());
  StartGate gate(static_cast<int>(parts.size()));
  std::vector<std::thread> workers;
  // Every part gets a thread, as the gate waits for that many arrivals. results has its full size
  // beforehand, so each thread writes its own slot without a lock.
  for (size_t i = 0; i < parts.size(); ++i) {
    workers.emplace_back([&, i] {
      RoundWorker worker(parts[i], request, plan);
      worker.run(&gate, &results[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  RoundResult sum;
  sum.window = results.front().window;
  for (const RoundResult& part : results) {
    sum.counted += part.counted;
    sum.total += part.total;
    sum.lost += part.lost;
  }
  sum.perSecond = ratePerSecond(sum.counted, sum.window);
  return sum;
}

double firstReplyMs(const Target& target, const std::string& request,
                    long sequence, int timeoutMs) {
  OpenOptions options;
  options.inFlight = 1;
  options.attempts = 1;
  options.attemptTimeoutMs = timeoutMs;
  options.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  OpenResult opened = openConnections(target, 1, request, options, sequence);
  double ms = opened.fds.empty() ? -1 : opened.firstReplyMs.front();
  closeAll(&opened.fds);
  return ms;
}

double closeBurstSeconds(std::vector<int>* fds, int timeoutMs) {
  int epollFd = epoll_create1(EPOLL_CLOEXEC);
  for (int fd : *fds) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
  }
  Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  // Registration comes first so that the clock covers only the shutdowns and the server's closes.
  // Only the sending side is shut, which leaves the socket readable so that the server's end of
  // stream can be seen.
  for (int fd : *fds) shutdown(fd, SHUT_WR);
  size_t ended = 0;
  Clock::time_point last = start;
  epoll_event ready[kMaxEvents];
  while (ended < fds->size() && Clock::now() < deadline) {
    int count = epoll_wait(epollFd, ready, kMaxEvents, waitMs(deadline));
    Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      int fd = ready[i].data.fd;
      if (readTexts(fd) >= 0) continue;  // a late text; its end comes later
      epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
      ++ended;
      last = now;
    }
  }
  close(epollFd);
  bool all = ended == fds->size();
  closeAll(fds);
  return all ? millisecondsBetween(start, last) / 1000 : -1;
}

double fanOutMs(const std::vector<int>& fds, int threads,
                const std::function<bool()>& trigger, int timeoutMs) {
  std::vector<std::vector<int>> parts = shares(fds, threads);
  // One more party than receivers: the caller also waits here, so the trigger fires only after
  // every receiver has registered its sockets.
  StartGate armed(static_cast<int>(parts.size()) + 1);
  std::atomic<long> missing{static_cast<long>(fds.size())};
  std::mutex mutex;
  Clock::time_point last{};
  Clock::time_point start{};
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::thread> receivers;
  for (const std::vector<int>& part : parts) {
    receivers.emplace_back([&, &part = part] {
      EpollSet set(part);
      long waiting = static_cast<long>(part.size());
      armed.arriveAndWait();
      epoll_event ready[kMaxEvents];
      Clock::time_point latest{};
      while (waiting > 0 && Clock::now() < deadline) {
        int count = set.wait(ready, deadline);
        Clock::time_point now = Clock::now();
        for (int i = 0; i < count; ++i) {
          if (readTexts(ready[i].data.fd) == 0) continue;
          // Forgetting the socket makes it count once, however many texts follow.
          set.forget(ready[i].data.fd);
          --waiting;
          latest = now;
        }
      }
      missing -= static_cast<long>(part.size()) - waiting;
      std::lock_guard<std::mutex> lock(mutex);
      last = std::max(last, latest);
    });
  }
  armed.arriveAndWait();
  start = Clock::now();
  bool triggered = trigger();
  // Joined even when the trigger failed, because the threads use this function's locals by
  // reference; they may then wait until the deadline.
  for (std::thread& receiver : receivers) receiver.join();
  if (!triggered || missing > 0) return -1;
  return millisecondsBetween(start, last);
}

}  // namespace quaybench
