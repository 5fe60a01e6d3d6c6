// The threads that feed the GUI thread on POSIX systems: a standard-input
// reader that a pipe can wake for stopping, and a sigwait loop.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host/system.h"

namespace quayhost::sys {
namespace {

// The signal that StopSignalWatcher::stop sends its own thread; it is
// blocked everywhere, so it only ever reaches the sigwait.
constexpr int kWakeSignal = SIGUSR2;

// Used both for blocking and for sigwait, which must agree: a signal that is waited for but not
// blocked could take its default action and end the process.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, kWakeSignal);
  return set;
}

}  // namespace

// ---- ConsoleReader ----------------------------------------------------------

struct ConsoleReader::Impl {
  std::function<void(std::string)> onData;
  std::function<void()> onEnd;
  std::thread thread;
  // The thread polls the read end [0] and stop() writes to [1]. Both are -1 before the first start
  // and after a stop.
  int wakePipe[2] = {-1, -1};

  enum class Read { kData, kRetry, kEnd, kWoken };

  Read readChunk(std::string* chunk) {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (poll(watched, 2, -1) < 0)
      return errno == EINTR ? Read::kRetry : Read::kEnd;
    // Checked before the input, so a stop wins even when more data is ready. Standard input's own
    // events need no check: after a hang-up the read below returns 0 and ends the loop.
    if (watched[1].revents != 0) return Read::kWoken;
    char buffer[4096];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0)
      return errno == EINTR || errno == EAGAIN ? Read::kRetry : Read::kEnd;
    if (got == 0) return Read::kEnd;
    chunk->assign(buffer, static_cast<size_t>(got));
    return Read::kData;
  }

  // Both callbacks run on this thread. onEnd is called when the input ends or fails, but not when
  // stop() wakes the thread.
  void run() {
    std::string chunk;
    for (;;) {
      switch (readChunk(&chunk)) {
        case Read::kData:
          onData(chunk);
          break;
        case Read::kRetry:
          break;
        case Read::kEnd:
          onEnd();
          return;
        case Read::kWoken:
          return;
      }
    }
  }
};

ConsoleReader::ConsoleReader(std::function<void(std::string)> onData,
                             std::function<void()> onEnd)
    : impl_(new Impl) {
  impl_->onData = std::move(onData);
  impl_->onEnd = std::move(onEnd);
}

ConsoleReader::~ConsoleReader() { stop(); }

bool ConsoleReader::start() {
  if (impl_->thread.joinable()) return true;
  if (pipe(impl_->wakePipe) != 0) return false;
  // The thread holds a bare pointer to the Impl. It stays valid because the destructor joins the
  // thread through stop() before the Impl goes away.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  return true;
}

// Must not be called from onData or onEnd, since the thread would then join itself. It is still
// needed after the input has ended, because a finished thread stays joinable until joined.
void ConsoleReader::stop() {
  if (!impl_->thread.joinable()) return;
  char byte = 0;
  while (write(impl_->wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  impl_->thread.join();
  // Closed only after the join; earlier, the thread could poll a number already reused for another
  // file.
  close(impl_->wakePipe[0]);
  close(impl_->wakePipe[1]);
  impl_->wakePipe[0] = impl_->wakePipe[1] = -1;
}

// ---- Stop signals -----------------------------------------------------------

void blockStopSignals() {
  // Threads inherit the mask of their creator, so this has to run before any other thread starts.
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // With these two ignored, a write to a closed pipe or past the file size limit fails with an
  // error, which writeAll returns, instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

struct StopSignalWatcher::Impl {
  std::function<void(int)> onSignal;
  std::thread thread;
  std::atomic<bool> stopping{false};

  void run() {
    sigset_t set = stopSignals();
    for (;;) {
      int signalNumber = 0;
      if (sigwait(&set, &signalNumber) != 0) continue;
      if (signalNumber == kWakeSignal) {
        if (stopping) return;
        continue;  // someone else's SIGUSR2: not ours to act on
      }
      // Runs on an ordinary thread, not in a signal handler, so the callback may lock and
      // allocate. The loop goes on, and a repeated signal is reported again.
      onSignal(signalNumber);
    }
  }
};

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> onSignal)
    : impl_(new Impl) {
  impl_->onSignal = std::move(onSignal);
}

StopSignalWatcher::~StopSignalWatcher() { stop(); }

bool StopSignalWatcher::start() {
  if (impl_->thread.joinable()) return true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  return true;
}

void StopSignalWatcher::stop() {
  if (!impl_->thread.joinable()) return;
  // Set before the signal is sent: otherwise the thread could take the signal, find the flag unset
  // and wait again, and the join would never return.
  impl_->stopping = true;
  pthread_kill(impl_->thread.native_handle(), kWakeSignal);
  impl_->thread.join();
}

}  // namespace quayhost::sys
