/*
 * Cuts a byte stream into lines ended by LF or CR LF, however the bytes are split between append
 * calls, with discarding_ telling append to skip the rest of a line that next gave up on.
 */
#include "host/line_splitter.h"

namespace quayhost {

void LineSplitter::append(std::string_view data) {
  if (discarding_) {
    size_t lf = data.find('\n');
    if (lf == std::string_view::npos) return;
    data.remove_prefix(lf + 1);
    discarding_ = false;
  }
  buffer_.append(data);
}

LineSplitter::Next LineSplitter::next(std::string* line) {
  size_t lf = buffer_.find('\n');
  if (lf == std::string::npos) {
    // A line of exactly the limit may still be waiting for its CR LF.
    if (buffer_.size() <= maxLineBytes_ + 1) return Next::kNone;
    // The line is reported once, here; append then drops its remaining bytes up to and including
    // the LF.
    buffer_.clear();
    discarding_ = true;
    return Next::kTooLong;
  }
  size_t length = lf;
  if (length > 0 && buffer_[length - 1] == '\r') --length;
  bool tooLong = length > maxLineBytes_;
  if (!tooLong) line->assign(buffer_, 0, length);
  buffer_.erase(0, lf + 1);
  return tooLong ? Next::kTooLong : Next::kLine;
}

std::string LineSplitter::takeRest() {
  std::string rest;
  rest.swap(buffer_);
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();
  // Starts afresh, so bytes appended later are not skipped as the tail of an earlier long line.
  discarding_ = false;
  return rest;
}

}  // namespace quayhost
