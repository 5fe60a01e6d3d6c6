#include "protocol/desktop_text.h"

#include <cstring>

#include "base/text.h"

namespace quayport {

DesktopSummary summarizeDesktop(const DesktopInfo& info) {
  DesktopSummary summary;
  size_t length = boundedLength(info.name, sizeof(summary.name) - 1);
  std::memcpy(summary.name, info.name, length);
  summary.name[length] = 0;
  // The flag is read as the byte it is: a host may store any non-zero value.
  unsigned char flagByte;
  std::memcpy(&flagByte, &info.isCurrent, 1);
  summary.flag = flagByte != 0 ? 1 : 0;
  summary.number = info.number;
  summary.count = info.count;
  summary.names = info.names;
  return summary;
}

std::string desktopSummaryText(const DesktopSummary& summary) {
  std::string text = "<\"";
  text += summary.name;
  text += "\"," + std::to_string(summary.flag) + "," +
          std::to_string(summary.number) + "," + std::to_string(summary.count);
  return text;
}

}  // namespace quayport
