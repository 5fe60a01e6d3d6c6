/*
 * Keeps the newest log lines in memory within a byte bound and, once a copy file is set, appends
 * and flushes each line there too.
 */
#include "host/call_log.h"

namespace quayhost {

CallLog::~CallLog() {
  if (copy_) std::fclose(copy_);
}

bool CallLog::copyTo(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "ab");  // LF line ends everywhere
  if (!file) return false;
  // The old copy closes only after the new one opened, so a failed call leaves it in use.
  if (copy_) std::fclose(copy_);
  copy_ = file;
  return true;
}

void CallLog::add(std::string line) {
  if (copy_) {
    std::fprintf(copy_, "%s\n", line.c_str());
    std::fflush(copy_);
  }
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  // The newest line stays even when it alone exceeds kMaxBytes.
  while (bytes_ > kMaxBytes && lines_.size() > 1) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
  }
}

}  // namespace quayhost
