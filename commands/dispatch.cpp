#include "commands/dispatch.h"

#include <iterator>

#include "base/text.h"
#include "commands/auth.h"
#include "commands/commands.h"
#include "commands/framing.h"
#include "commands/quayport_info.h"
#include "commands/subscriptions.h"

namespace quayport {
namespace {

constexpr char kAuthorizeWord[] = "AUTHORIZE ";
constexpr size_t kAuthorizeLength = sizeof(kAuthorizeWord) - 1;

// Names as the shell spells its functions, sorted as lookups compare them
// (letter case ignored).
constexpr PrefixEntry<CommandHandler> commandTable[] = {
    {"@", broamPassThroughCommand},
    {"AUTHORIZE ", authorizeCommand},
    {"DelMenu(", delMenuCommand},
    {"GetBBVersion(", getBBVersionCommand},
    {"GetBBWnd(", getBBWndCommand},
    {"GetDesktopInfo(", getDesktopInfoCommand},
    {"GetOSInfo(", getOSInfoCommand},
    {"MakeMenu(", makeMenuCommand},
    {"MakeMenuItem(", makeMenuItemCommand},
    {"MakeMenuItemInt(", makeMenuItemIntCommand},
    {"MakeMenuItemString(", makeMenuItemStringCommand},
    {"MakeMenuNOP(", makeMenuNOPCommand},
    {"MakeNamedMenu(", makeNamedMenuCommand},
    {"MakeSubMenu(", makeSubMenuCommand},
    {"ReadBool(", readBoolCommand},
    {"ReadColor(", readColorCommand},
    {"ReadInt(", readIntCommand},
    {"ReadString(", readStringCommand},
    {"ReadValue(", readValueCommand},
    {"ShowMenu(", showMenuCommand},
    {"stylePath(", stylePathCommand},
    {"Subscribe(", subscribeCommand},
    {"Unsubscribe(", unsubscribeCommand},
    {"WriteBool(", writeBoolCommand},
    {"WriteColor(", writeColorCommand},
    {"WriteInt(", writeIntCommand},
    {"WriteString(", writeStringCommand},
};
static_assert(isPrefixTable(commandTable),
              "command names must be sorted and prefix-free");

// Commands about the connection rather than the shell: looked up after
// commandTable, whose names none of them prefixes or is prefixed by.
constexpr PrefixEntry<CommandHandler> connectionTable[] = {
    {"Framing(", framingCommand},
    {"QuayportInfo(", quayportInfoCommand},
};
static_assert(isPrefixTable(connectionTable),
              "connection command names must be sorted and prefix-free");

}  // namespace

bool mayRunCommands(AuthState state) {
  return state != AuthPending && state != AuthDenied;
}

bool mayReceiveNotifications(AuthState state) { return state == AuthGranted; }

Outcome handleClientText(const ClientRef& client, const char* text) {
  if (client->authState == AuthPending) {
    if (!startsWithIgnoreCase(text, kAuthorizeWord)) return Outcome::kIgnored;
    authorize(*client, text + kAuthorizeLength);
    // A client that left while its prompt was open gets no reply: its old
    // socket number may belong to another connection by now.
    if (client->life != ClientLife::kListed) return Outcome::kIgnored;
    return dispatchCommand(text, *client);
  }
  if (!mayRunCommands(client->authState)) {
    sendText(*client, "NOT AUTHORIZED");
    return Outcome::kReplied;
  }
  return dispatchCommand(text, *client);
}

const PrefixEntry<CommandHandler>* findCommand(const char* text) {
  return lookupPrefix(commandTable, text);
}

CommandEntries allCommands() { return {commandTable, std::size(commandTable)}; }

Outcome dispatchCommand(const char* text, bbClient& client) {
  const PrefixEntry<CommandHandler>* entry = findCommand(text);
  if (!entry) entry = lookupPrefix(connectionTable, text);
  if (!entry) return Outcome::kUnknown;
  return entry->handler(text, client);
}

}  // namespace quayport
