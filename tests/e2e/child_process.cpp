// ChildProcess: spawning, output collection and reaping.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "tests/e2e/harness.h"

// Starts a program with its standard streams redirected, gathers its output on a reader thread and
// collects its exit status. The reader appends to stdout_ and stderr_ under mutex_, and the
// accessors copy them under the same lock. Exit is noticed by polling: running() passes the status
// to reap(), which joins the reader, so the reader has finished by the time running() reports the
// exit.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;
// How soon the output reader notices that a hold began or ended.
constexpr int kHoldCheckMs = 20;

}  // namespace

ChildProcess::~ChildProcess() {
  kill();
  closeInput();
}

bool ChildProcess::start(const std::vector<std::string>& argv,
                         const std::string& workDir, std::string* error,
                         bool withInput) {
  // posix_spawnp() takes pointers to non-const characters, so the arguments are copied, and the
  // copies must live until it returns. argv needs at least the program name.
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  int in[2] = {-1, -1};
  int out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions below give it copies
  // without that flag as its standard streams.
  if (withInput && pipe2(in, O_CLOEXEC) != 0) {
    return (*error = "pipe failed", false);
  }
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return (*error = "pipe failed", false);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  }
  int rc = posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(),
                        environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. If it kept a write end of stdout or stderr, the reader
  // would never see end of file and reap() would block in its join.
  if (withInput) ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stdout_.clear();
    stderr_.clear();
    outputClosed_ = false;
  }
  stdinFd_ = in[1];
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    closeInput();
    ::close(stdoutFd_);
    ::close(stderrFd_);
    *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  // Started last because drainPipes() picks up both descriptors as it begins. An earlier reader
  // must be joined by now: assigning to a joinable std::thread terminates the process.
  reader_ = std::thread([this] { drainPipes(); });
  return true;
}

bool ChildProcess::writeInput(std::string_view text) {
  // A pipe may accept only part of the text, so the loop continues with the rest. On false, some
  // of the text may already have been written.
  while (!text.empty()) {
    ssize_t written = ::write(stdinFd_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void ChildProcess::closeInput() {
  if (stdinFd_ >= 0) ::close(stdinFd_);
  stdinFd_ = -1;
}

// Collects stdout and stderr until both close; stdout is left alone while
// the output is held (a negative descriptor is one poll ignores).
void ChildProcess::drainPipes() {
  int open[2] = {stdoutFd_, stderrFd_};
  while (open[0] >= 0 || open[1] >= 0) {
    // The hold is checked anew each round. While it lasts, stdout stays unread in the pipe, and
    // the poll timeout lets the loop notice the release even if stderr is quiet.
    pollfd fds[2] = {{outputHeld_ ? -1 : open[0], POLLIN, 0},
                     {open[1], POLLIN, 0}};
    if (poll(fds, 2, kHoldCheckMs) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        ::close(fds[i].fd);
        open[i] = -1;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      (i == 0 ? stdout_ : stderr_).append(chunk, static_cast<size_t>(got));
      // outputSince() watches stdout alone, so stderr wakes nobody.
      if (i == 0) outputArrived_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  outputClosed_ = true;
  outputArrived_.notify_all();
}

void ChildProcess::reap(int status) {
  status_ = status;
  pid_ = -1;
  outputHeld_ = false;  // the rest of stdout is read to its end
  // The hold must be released before this join: a reader that skips stdout never reaches its end
  // and would not finish.
  if (reader_.joinable()) reader_.join();
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reap(status);
  return false;
}

// Returns the raw wait status, or -1 on timeout; on Linux exit code 3 arrives as 768, which
// WEXITSTATUS turns back into 3. The child is checked before the clock, so a timeout of 0 still
// looks once.
int ChildProcess::wait(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return status_;
}

void ChildProcess::signal(int signal) {
  // Without the check, a pid of -1 would address every process the caller may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::kill() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reap(status);
  }
  outputHeld_ = false;
  if (reader_.joinable()) reader_.join();
}

std::string ChildProcess::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_;
}

std::string ChildProcess::outputSince(size_t offset, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  outputArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return stdout_.size() > offset || outputClosed_;
  });
  // With 14 bytes collected, offset 10 gives the last 4. The comparison also keeps substr() from
  // throwing when the offset lies past the end.
  return offset < stdout_.size() ? stdout_.substr(offset) : std::string();
}

std::string ChildProcess::errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stderr_;
}

bool ChildProcess::waitForOutput(std::string_view needle, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (output().find(needle) != std::string::npos) return true;
    // Once it has exited (and the pipes are drained) nothing more comes.
    if (!running()) return output().find(needle) != std::string::npos;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

int runToExit(const std::vector<std::string>& argv, std::string* out,
              std::string* err, int timeoutMs) {
  ChildProcess child;
  std::string error;
  if (!child.start(argv, "", &error)) {
    *err = error;
    return -1;
  }
  int status = child.wait(timeoutMs);
  // Ends a child that ran out of time and joins the reader before the output is copied; after a
  // normal exit nothing is left to kill.
  child.kill();
  *out = child.output();
  *err = child.errors();
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace e2e
