// Cuts a byte stream into operator lines: LF ends a line, one CR before it is
// dropped. A line longer than the limit is reported once as too long and then
// discarded up to its LF, so a peer that never sends LF cannot make the
// buffer grow past the limit.
#ifndef QUAYPORT_HOST_LINE_SPLITTER_H_
#define QUAYPORT_HOST_LINE_SPLITTER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quayhost {

inline constexpr size_t kMaxOperatorLineBytes = size_t{64} * 1024;

class LineSplitter {
 public:
  explicit LineSplitter(size_t maxLineBytes = kMaxOperatorLineBytes)
      : maxLineBytes_(maxLineBytes) {}

  enum class Next { kNone, kLine, kTooLong };

  void append(std::string_view data);
  // Takes the next complete line into `*line`. kTooLong stands for one line
  // over the limit (its bytes are gone); kNone means no complete line yet.
  Next next(std::string* line);
  // The bytes after the last LF, as a final line at end of input (one CR at
  // its end dropped); empty when there are none. Discarded bytes are not
  // returned.
  std::string takeRest();

 private:
  size_t maxLineBytes_;
  std::string buffer_;
  bool discarding_ = false;  // inside a line already reported as too long
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_LINE_SPLITTER_H_
