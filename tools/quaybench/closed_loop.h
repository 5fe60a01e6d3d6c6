// Clients in a closed loop that also receive notifications: each connection
// keeps one request in flight, and texts that begin with '@' or '[' (bro@ms
// and shell notifications) are read and not taken for replies.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_CLOSED_LOOP_H_
#define QUAYPORT_TOOLS_QUAYBENCH_CLOSED_LOOP_H_

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/quaybench/window.h"

namespace quaybench {

class ClosedLoop {
 public:
  // Starts at once over `fds` (which must have nothing in flight), with up
  // to `threads` threads.
  ClosedLoop(const std::vector<int>& fds, const std::string& request,
             int threads);
  // Stops and waits for the replies in flight (at most a few seconds).
  ~ClosedLoop();
  ClosedLoop(const ClosedLoop&) = delete;
  ClosedLoop& operator=(const ClosedLoop&) = delete;

  // Starts counting again: replies, the longest wait for one.
  void restartCount();
  // Replies per second since restartCount.
  double perSecond() const;
  double longestWaitMs() const;
  long lost() const { return lost_.load(); }

 private:
  struct Share;
  void work(Share* share);

  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<long> replies_{0};
  std::atomic<long long> longestUs_{0};
  std::atomic<long> lost_{0};
  Clock::time_point countStart_;
  std::vector<std::unique_ptr<Share>> shares_;
  std::vector<std::thread> threads_;
};

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_CLOSED_LOOP_H_
