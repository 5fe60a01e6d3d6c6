// The host's desktop record, asked for by the GetDesktopInfo command and by
// the BB_DESKTOPINFO notification.
#ifndef QUAYPORT_COMMANDS_DESKTOP_QUERY_H_
#define QUAYPORT_COMMANDS_DESKTOP_QUERY_H_

#include "protocol/desktop_text.h"

namespace quayport {

// Calls the host's GetDesktopInfo on a zeroed record and summarizes it.
DesktopSummary fetchDesktopSummary();

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_DESKTOP_QUERY_H_
