// The host-call log: one line per host call with an effect worth observing,
// in call order. Bounded: only the newest kMaxLines lines are kept.
#ifndef QUAYPORT_HOST_CALL_LOG_H_
#define QUAYPORT_HOST_CALL_LOG_H_

#include <cstddef>
#include <deque>
#include <string>

namespace quayhost {

class CallLog {
 public:
  static constexpr size_t kMaxLines = 10000;

  void add(std::string line);
  void clear() { lines_.clear(); }
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_CALL_LOG_H_
