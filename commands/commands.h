// The command handlers bound in commandTable. Each takes the whole received
// text (name included) and the sending client, and answers on the client's
// socket by the reply convention, if at all.
#ifndef QUAYPORT_COMMANDS_COMMANDS_H_
#define QUAYPORT_COMMANDS_COMMANDS_H_

#include "net/client.h"

namespace quayport {

// Host queries.
void getBBVersionCommand(const char* text, bbClient& client);
void getBBWndCommand(const char* text, bbClient& client);
void getOSInfoCommand(const char* text, bbClient& client);
void getDesktopInfoCommand(const char* text, bbClient& client);
void stylePathCommand(const char* text, bbClient& client);
// Hands the whole text to the host as a bro@m; the host may deliver it back
// to the event window before this returns, and that may drop `client`.
void broamPassThroughCommand(const char* text, bbClient& client);

// Menus.
void makeMenuCommand(const char* text, bbClient& client);
void makeNamedMenuCommand(const char* text, bbClient& client);
void showMenuCommand(const char* text, bbClient& client);
void delMenuCommand(const char* text, bbClient& client);
void makeSubMenuCommand(const char* text, bbClient& client);
void makeMenuNOPCommand(const char* text, bbClient& client);
void makeMenuItemCommand(const char* text, bbClient& client);
void makeMenuItemIntCommand(const char* text, bbClient& client);
void makeMenuItemStringCommand(const char* text, bbClient& client);

// Settings access.
void readBoolCommand(const char* text, bbClient& client);
void readIntCommand(const char* text, bbClient& client);
void readStringCommand(const char* text, bbClient& client);
void readColorCommand(const char* text, bbClient& client);
void readValueCommand(const char* text, bbClient& client);
void writeBoolCommand(const char* text, bbClient& client);
void writeIntCommand(const char* text, bbClient& client);
void writeStringCommand(const char* text, bbClient& client);
void writeColorCommand(const char* text, bbClient& client);

// Subscriptions: commands/subscriptions.h.

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_COMMANDS_H_
