// The command handlers bound in commandTable. Each takes the whole received
// text (name included) and the sending client, answers on the client's
// socket by the reply convention, if at all, and tells what it came to.
#ifndef QUAYPORT_COMMANDS_COMMANDS_H_
#define QUAYPORT_COMMANDS_COMMANDS_H_

#include "commands/outcome.h"
#include "net/client.h"

namespace quayport {

// Host queries.
Outcome getBBVersionCommand(const char* text, bbClient& client);
Outcome getBBWndCommand(const char* text, bbClient& client);
Outcome getOSInfoCommand(const char* text, bbClient& client);
Outcome getDesktopInfoCommand(const char* text, bbClient& client);
Outcome stylePathCommand(const char* text, bbClient& client);
// Hands the whole text to the host as a bro@m; the host may deliver it back
// to the event window before this returns, and that may drop `client`.
Outcome broamPassThroughCommand(const char* text, bbClient& client);

// Menus.
Outcome makeMenuCommand(const char* text, bbClient& client);
Outcome makeNamedMenuCommand(const char* text, bbClient& client);
Outcome showMenuCommand(const char* text, bbClient& client);
Outcome delMenuCommand(const char* text, bbClient& client);
Outcome makeSubMenuCommand(const char* text, bbClient& client);
Outcome makeMenuNOPCommand(const char* text, bbClient& client);
Outcome makeMenuItemCommand(const char* text, bbClient& client);
Outcome makeMenuItemIntCommand(const char* text, bbClient& client);
Outcome makeMenuItemStringCommand(const char* text, bbClient& client);

// Settings access.
Outcome readBoolCommand(const char* text, bbClient& client);
Outcome readIntCommand(const char* text, bbClient& client);
Outcome readStringCommand(const char* text, bbClient& client);
Outcome readColorCommand(const char* text, bbClient& client);
Outcome readValueCommand(const char* text, bbClient& client);
Outcome writeBoolCommand(const char* text, bbClient& client);
Outcome writeIntCommand(const char* text, bbClient& client);
Outcome writeStringCommand(const char* text, bbClient& client);
Outcome writeColorCommand(const char* text, bbClient& client);

// Subscriptions: commands/subscriptions.h.

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_COMMANDS_H_
