#include "host/call_log.h"

namespace quayhost {

void CallLog::add(std::string line) {
  if (lines_.size() == kMaxLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

}  // namespace quayhost
