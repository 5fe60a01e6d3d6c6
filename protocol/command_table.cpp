/*
 * Maps the start of a received text to the function that performs it. registerCommands copies
 * kCommands into commandTable, and dispatchCommand looks a text up there and passes the whole text
 * to the handler found. Registration must come first, or the lookup finds none of these commands.
 */
#include "protocol/command_table.h"

#include "commands/commands.h"
#include "net/auth.h"

PrefixTable<CommandHandler> commandTable;

namespace {

// A "(" or blank that ends a name is part of the match: it keeps "MakeMenu(" from matching a text
// that begins with "MakeMenuItem(".
struct CommandBinding {
  const char* name;
  CommandHandler handler;
};

// Names as the shell spells its functions; lookups ignore letter case.
const CommandBinding kCommands[] = {
    {"GetBBVersion(", getBBVersionCommand},
    {"GetBBWnd(", getBBWndCommand},
    {"GetOSInfo(", getOSInfoCommand},
    {"GetDesktopInfo(", getDesktopInfoCommand},
    {"MakeMenu(", makeMenuCommand},
    {"MakeNamedMenu(", makeNamedMenuCommand},
    {"ShowMenu(", showMenuCommand},
    {"MakeMenuNOP(", makeMenuNOPCommand},
    {"MakeSubMenu(", makeSubMenuCommand},
    {"MakeMenuItem(", makeMenuItemCommand},
    {"MakeMenuItemInt(", makeMenuItemIntCommand},
    {"MakeMenuItemString(", makeMenuItemStringCommand},
    {"DelMenu(", delMenuCommand},
    {"stylePath(", stylePathCommand},
    {"ReadBool(", readBoolCommand},
    {"ReadInt(", readIntCommand},
    {"ReadString(", readStringCommand},
    {"ReadColor(", readColorCommand},
    {"ReadValue(", readValueCommand},
    {"WriteBool(", writeBoolCommand},
    {"WriteInt(", writeIntCommand},
    {"WriteString(", writeStringCommand},
    {"WriteColor(", writeColorCommand},
    {"Subscribe(", subscribeCommand},
    {"Unsubscribe(", unsubscribeCommand},
    {"AUTHORIZE ", authorizeCommand},
    {"@", broamPassThroughCommand},
};

}  // namespace

void registerCommands() {
  for (const CommandBinding& binding : kCommands) {
    commandTable[binding.name] = binding.handler;
  }
}

void dispatchCommand(const char* text, bbClient& client) {
  CommandHandler handler = lookupPrefix(commandTable, text);
  // A text that no name prefixes is dropped here without a reply.
  if (handler) handler(text, client);
}
