// The host's desktop record, read defensively, and its summary text. No host
// call here: commands/desktop_query.h asks the host for the record.
#ifndef QUAYPORT_PROTOCOL_DESKTOP_TEXT_H_
#define QUAYPORT_PROTOCOL_DESKTOP_TEXT_H_

#include <cstdint>
#include <string>

#include "api/host_api.h"

namespace quayport {

struct DesktopSummary {
  char name[sizeof(DesktopInfo::name)];  // cut at its field if unterminated
  int flag;                              // 1 for any non-zero flag byte
  int32_t number;
  int32_t count;
  const DesktopNameNode* names;  // host-owned; valid until the next host call
};

// What the text needs of a record the host filled.
DesktopSummary summarizeDesktop(const DesktopInfo& info);

// "<\"NAME\",FLAG,NUMBER,COUNT": at most 61 characters.
std::string desktopSummaryText(const DesktopSummary& summary);

}  // namespace quayport

#endif  // QUAYPORT_PROTOCOL_DESKTOP_TEXT_H_
