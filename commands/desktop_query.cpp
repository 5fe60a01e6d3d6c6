/*
 * Turns the host's desktop record into a summary; fields the host leaves unwritten stay zero.
 */
#include "commands/desktop_query.h"

#include <cstring>

#include "api/host_api.h"

namespace quayport {

DesktopSummary fetchDesktopSummary() {
  DesktopInfo info;
  std::memset(&info, 0, sizeof(info));
  GetDesktopInfo(&info);
  return summarizeDesktop(info);
}

}  // namespace quayport
