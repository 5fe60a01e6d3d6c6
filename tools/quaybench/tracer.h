// Counting a process's system calls while a measure runs: strace attached
// for the duration, its `-c` summary read afterwards.
#ifndef QUAYPORT_TOOLS_QUAYBENCH_TRACER_H_
#define QUAYPORT_TOOLS_QUAYBENCH_TRACER_H_

#include <sys/types.h>

#include <string>

namespace quaybench {

class SyscallCounter {
 public:
  // Attaches `strace` (a path or a name looked up in PATH) to every thread
  // of `pid`, counting calls of `syscall` (or of several, named with commas
  // between them); returns once it has attached. active() is false when it
  // could not attach (error() says why).
  SyscallCounter(const std::string& strace, long pid,
                 const std::string& syscall);
  ~SyscallCounter();  // detaches if still attached
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;

  bool active() const { return child_ > 0; }
  const std::string& error() const { return error_; }

  // Detaches and returns the number of calls (of the first named) since
  // attaching, -1 when strace did not detach cleanly or wrote no summary.
  long finish();
  // After finish: the calls of `name`, one of those named; -1 as finish.
  long count(const std::string& name) const;

 private:
  std::string syscall_;
  std::string summary_;   // strace's table, read by finish
  bool sawNone_ = false;  // strace detached having seen no call at all
  std::string summaryPath_;
  std::string messagesPath_;  // strace's own messages ("... attached")
  std::string error_;
  pid_t child_ = -1;
};

}  // namespace quaybench

#endif  // QUAYPORT_TOOLS_QUAYBENCH_TRACER_H_
