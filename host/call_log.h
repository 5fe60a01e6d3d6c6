// The host-call log: one line per host call with an effect worth observing,
// in call order. Bounded in bytes: the oldest lines go once the lines kept
// pass kMaxBytes, so a flood of long calls cannot grow the host without end.
#ifndef QUAYPORT_HOST_CALL_LOG_H_
#define QUAYPORT_HOST_CALL_LOG_H_

#include <cstddef>
#include <cstdio>
#include <deque>
#include <string>

namespace quayhost {

class CallLog {
 public:
  static constexpr size_t kMaxBytes = 4u << 20;

  CallLog() = default;
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  void add(std::string line);
  void clear() {
    lines_.clear();
    bytes_ = 0;
  }
  const std::deque<std::string>& lines() const { return lines_; }

  // Also appends every line to the file at `path` (flushed per line), so
  // that calls made while the plugin ends, after the operator interfaces
  // have closed, can be read afterwards. False when it cannot be opened.
  bool copyTo(const std::string& path);

 private:
  std::deque<std::string> lines_;
  size_t bytes_ = 0;  // the sizes of lines_ together
  std::FILE* copy_ = nullptr;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_CALL_LOG_H_
