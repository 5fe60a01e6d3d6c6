// Console output that never makes the GUI thread wait. Texts go into a queue
// in memory, and a thread of its own writes them to the sink (standard
// output) in order, waiting as long as the sink takes. When nobody reads the
// output, the queue fills up to its bound; a text that does not fit then is
// dropped whole and its lines are counted, and once output flows again one
// line reports how many were lost, where they were lost:
//   * dropped N lines of output (standard output was not read)
#ifndef QUAYPORT_HOST_CONSOLE_OUTPUT_H_
#define QUAYPORT_HOST_CONSOLE_OUTPUT_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quayhost {

// Bytes queued and being written, at most, for the host's console.
inline constexpr size_t kMaxQueuedOutputBytes = 1u << 20;

class ConsoleOutput {
 public:
  // Writes all of a text, waiting as long as that takes; false when the
  // output is gone for good (later texts are then dropped unwritten).
  using Sink = std::function<bool(std::string_view text)>;

  ConsoleOutput(Sink sink, size_t maxQueuedBytes);
  // Waits until the writer thread ends. REQUIRES: the sink returns.
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // Queues `text` whole, or drops it whole when the queue has no room for
  // it. Never waits for the sink. Any thread.
  void print(std::string_view text);
  // Waits at most `patience` until everything queued has been written (or
  // dropped because the output is gone). False when it has not.
  bool drain(std::chrono::milliseconds patience);

  // The report line for `lines` dropped lines.
  static std::string droppedReport(size_t lines);

 private:
  void run();
  // REQUIRES: mutex_ is held.
  void queueReportOfDropped();

  Sink sink_;
  const size_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable changed_;  // queue, in-flight or stopping changed
  std::string queued_;               // guarded by mutex_
  size_t inFlightBytes_ = 0;         // guarded by mutex_: being written
  size_t droppedLines_ = 0;          // guarded by mutex_: not yet reported
  bool outputGone_ = false;          // guarded by mutex_
  bool stopping_ = false;            // guarded by mutex_
  std::thread writer_;
};

// The host's console: standard output, bounded by kMaxQueuedOutputBytes. It
// lives until the process exits, so that a writer blocked on a stdout that
// nobody reads never holds up the exit.
ConsoleOutput& consoleOutput();

}  // namespace quayhost

#endif  // QUAYPORT_HOST_CONSOLE_OUTPUT_H_
