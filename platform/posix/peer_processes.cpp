#include "platform/posix/peer_processes.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/posix/sys_tcp_table.h"

namespace platform::posix {
namespace {

// True when the process is far from its descriptor limit. The walk holds
// two descriptors while it lists directories; near the limit those would be
// taken from the GUI thread, whose accept then fails (and whose reserve
// descriptor, released to take one connection off a full backlog, the walk
// could take), so near the limit the walk is not made and the peers stay
// unnamed (0). Linux gives the count of open descriptors as the size of
// /proc/self/fd (since 6.2); before, nothing is known and the walk is made.
bool descriptorsToSpare() {
  constexpr rlim_t kSpare = 16;
  rlimit limit{};
  struct stat open {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || stat("/proc/self/fd", &open) != 0) {
    return true;
  }
  return static_cast<rlim_t>(open.st_size) + kSpare < limit.rlim_cur;
}

class ProcessNamer {
 public:
  void begin(uint64_t inode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      started_ = true;
      // Detached, and the namer is never destroyed: the walk may still run
      // while the process exits.
      std::thread([this] { work(); }).detach();
    }
    if (state_.emplace(inode, kWalking).second) {
      queued_.push_back(inode);
      wake_.notify_one();
    }
  }

  uint32_t named(uint64_t inode, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto known = [&] {
      auto found = state_.find(inode);
      return found == state_.end() || found->second != kWalking;
    };
    done_.wait_for(lock, patience, known);
    auto found = state_.find(inode);
    if (found == state_.end() || found->second == kWalking) return 0;
    return found->second;
  }

  bool walking(uint64_t inode) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = state_.find(inode);
    return found != state_.end() && found->second == kWalking;
  }

  void notify(HWND window, UINT message) {
    std::lock_guard<std::mutex> lock(mutex_);
    window_ = window;
    message_ = message;
  }

  void forget(uint64_t inode) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.erase(inode);
  }

 private:
  // A pid no process has: the walk for the inode has not ended.
  static constexpr uint32_t kWalking = ~0u;

  void work() {
    for (;;) {
      std::vector<uint64_t> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !queued_.empty(); });
        batch.swap(queued_);
      }
      std::vector<uint32_t> pids = descriptorsToSpare()
                                       ? sys::processesHolding(batch, recent_)
                                       : std::vector<uint32_t>(batch.size(), 0);
      for (uint32_t pid : pids) noteRecent(pid);
      HWND window = nullptr;
      UINT message = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < batch.size(); ++i) {
          auto found = state_.find(batch[i]);
          // Forgotten meanwhile: its connection has closed.
          if (found != state_.end()) found->second = pids[i];
        }
        done_.notify_all();
        window = window_;
        message = message_;
      }
      // Posting takes the queue's lock: not while holding this one. A
      // window destroyed meanwhile takes no message (PostMessageA asks).
      if (window != nullptr) PostMessageA(window, message, 0, 0);
    }
  }

  // Puts `pid` at the front of the processes named lately (the worker's
  // own, unlocked): a process that connects again, a client that opens one
  // connection after another above all, is then found at the first look,
  // however many processes and sockets the machine has.
  void noteRecent(uint32_t pid) {
    if (pid == 0) return;
    auto known = std::find(recent_.begin(), recent_.end(), pid);
    if (known != recent_.end()) recent_.erase(known);
    recent_.insert(recent_.begin(), pid);
    if (recent_.size() > kRecentProcesses) recent_.pop_back();
  }

  static constexpr size_t kRecentProcesses = 16;
  std::vector<uint32_t> recent_;  // newest first; the worker's only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<uint64_t> queued_;
  // Every inode asked for and not forgotten: its pid, 0 for none, or
  // kWalking.
  std::unordered_map<uint64_t, uint32_t> state_;
  bool started_ = false;
  HWND window_ = nullptr;  // told of each walk's end, with message_
  UINT message_ = 0;
};

ProcessNamer& namer() {
  static ProcessNamer* const instance = new ProcessNamer;
  return *instance;
}

}  // namespace

void beginNamingProcess(uint64_t inode) {
  if (inode != 0) namer().begin(inode);
}

uint32_t namedProcess(uint64_t inode, std::chrono::milliseconds patience) {
  return inode == 0 ? 0 : namer().named(inode, patience);
}

bool namingProcess(uint64_t inode) {
  return inode != 0 && namer().walking(inode);
}

void postWhenNamed(HWND window, UINT message) {
  namer().notify(window, message);
}

void forgetNamedProcess(uint64_t inode) {
  if (inode != 0) namer().forget(inode);
}

}  // namespace platform::posix
