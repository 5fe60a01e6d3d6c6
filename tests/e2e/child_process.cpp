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

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;

}  // namespace

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::start(const std::vector<std::string>& argv,
                         const std::string& workDir, std::string* error) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return (*error = "pipe failed", false);
  if (pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return (*error = "pipe failed", false);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!workDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  }
  int rc = posix_spawnp(&pid_, pointers[0], &actions, nullptr, pointers.data(),
                        environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stdout_.clear();
    stderr_.clear();
  }
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    ::close(stdoutFd_);
    ::close(stderrFd_);
    *error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  reader_ = std::thread([this] { drainPipes(); });
  return true;
}

// Collects stdout and stderr until both close.
void ChildProcess::drainPipes() {
  pollfd fds[2] = {{stdoutFd_, POLLIN, 0}, {stderrFd_, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      (i == 0 ? stdout_ : stderr_).append(chunk, static_cast<size_t>(got));
    }
  }
}

void ChildProcess::reap(int status) {
  status_ = status;
  pid_ = -1;
  if (reader_.joinable()) reader_.join();
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reap(status);
  return false;
}

int ChildProcess::wait(int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running()) {
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return status_;
}

void ChildProcess::signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void ChildProcess::kill() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reap(status);
  }
  if (reader_.joinable()) reader_.join();
}

std::string ChildProcess::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_;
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
  child.kill();
  *out = child.output();
  *err = child.errors();
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace e2e
