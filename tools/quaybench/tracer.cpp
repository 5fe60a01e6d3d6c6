#include "tools/quaybench/tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/quaybench/process_info.h"

namespace quaybench {
namespace {

constexpr int kAttachTimeoutMs = 10000;
constexpr char kAttachedWord[] = "attached";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file at `path` holds `word`; false when the time ran out
// or `child` ended first (then *reaped is set).
bool awaitWord(const std::string& path, const std::string& word, pid_t child,
               int timeoutMs, bool* reaped) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (readFile(path).find(word) == std::string::npos) {
    // With WNOHANG, 0 means the child still runs. A pid means it has ended and this call has
    // reaped it, so the caller must neither signal nor wait for that pid again.
    if (waitpid(child, nullptr, WNOHANG) != 0) {
      *reaped = true;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
  return true;
}

// A new empty temporary file's path, "" on failure.
std::string makeTempFile() {
  char pattern[] = "/tmp/quaybench-strace-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) return "";
  close(fd);
  return pattern;
}

}  // namespace

SyscallCounter::SyscallCounter(const std::string& strace, long pid,
                               const std::string& syscall)
    : syscall_(syscall),
      summaryPath_(makeTempFile()),
      messagesPath_(makeTempFile()) {
  if (summaryPath_.empty() || messagesPath_.empty()) {
    error_ = "cannot make a temporary file";
    return;
  }
  std::string pidText = std::to_string(pid);
  std::string filter = "trace=" + syscall;
  // The pointers borrow from strace, filter, summaryPath_ and pidText, which all live until the
  // exec. Building the array before the fork spares the child that allocation.
  std::vector<const char*> argv = {strace.c_str(),
                                   "-c",
                                   "-f",
                                   "-e",
                                   filter.c_str(),
                                   "-o",
                                   summaryPath_.c_str(),
                                   "-p",
                                   pidText.c_str(),
                                   nullptr};
  child_ = fork();
  if (child_ == 0) {
    int messages = open(messagesPath_.c_str(), O_WRONLY | O_TRUNC);
    if (messages >= 0) dup2(messages, STDERR_FILENO);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    // Reached only when the exec fails; _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  bool reaped = false;
  if (child_ > 0 && awaitWord(messagesPath_, kAttachedWord, child_,
                              kAttachTimeoutMs, &reaped)) {
    return;
  }
  std::string said = readFile(messagesPath_);
  error_ = "strace did not attach: " + (said.empty() ? strace : said);
  // The test for child_ > 0 also guards the kill: after a failed fork child_ is -1, and kill(-1,
  // ...) would signal every process the user may signal.
  if (child_ > 0 && !reaped) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  child_ = -1;
}

SyscallCounter::~SyscallCounter() {
  if (active()) finish();
  if (!summaryPath_.empty()) unlink(summaryPath_.c_str());
  if (!messagesPath_.empty()) unlink(messagesPath_.c_str());
}
long SyscallCounter::finish() {
  if (!active()) return -1;
  kill(child_, SIGINT);  // strace detaches and writes its summary
  waitpid(child_, nullptr, 0);
  child_ = -1;
  summary_ = readFile(summaryPath_);
  // strace writes no table at all when it saw no call.
  sawNone_ = summary_.empty() &&
             readFile(messagesPath_).find("detached") != std::string::npos;
  return count(syscall_.substr(0, syscall_.find(',')));
}

long SyscallCounter::count(const std::string& name) const {
  if (sawNone_) return 0;
  return syscallCountFromSummary(summary_, name);
}

}  // namespace quaybench
