// The way of a received text: the authorization gate, then the table of
// command names and the dispatch to a command's handler.
#ifndef QUAYPORT_COMMANDS_DISPATCH_H_
#define QUAYPORT_COMMANDS_DISPATCH_H_

#include "commands/outcome.h"
#include "net/client.h"
#include "protocol/prefix_table.h"

namespace quayport {

// Performs one command. `text` is the whole received text, name included.
using CommandHandler = Outcome (*)(const char* text, bbClient& client);

// The entry of the command whose name prefixes `text` (letter case
// ignored), or null. The table is constant: commands answer from the first
// connection on, also while start-up waits in a message box.
const PrefixEntry<CommandHandler>* findCommand(const char* text);

// Every entry, in table order, for code that lists the commands.
struct CommandEntries {
  const PrefixEntry<CommandHandler>* begin() const { return first; }
  const PrefixEntry<CommandHandler>* end() const { return first + count; }
  const PrefixEntry<CommandHandler>* first;
  size_t count;
};
CommandEntries allCommands();

// Who counts as allowed, by authState alone; the one statement of the rule.
// A client may run commands unless it is AuthPending or AuthDenied: a value
// the settings file stored other than 0 and 1 allows it too. Notifications
// (notifySubscribers) reach only clients that are exactly AuthGranted, so a
// client with such another value runs commands (and may change its
// subscriptions) but receives nothing. The gate below, the AUTHORIZE
// command's answer and the fan-out all decide by these two.
bool mayRunCommands(AuthState state);
bool mayReceiveNotifications(AuthState state);

// Passes one received text through the authorization gate: an undecided
// client may only authorize (anything else is kIgnored), a refused one is
// answered "NOT AUTHORIZED", any other has the text dispatched. Holds
// `client` across nested handling. Returns what the text came to.
Outcome handleClientText(const ClientRef& client, const char* text);

// Runs the handler whose name prefixes `text`: a command of commandTable, or
// a command about the connection itself (Framing(, QuayportInfo(), which the
// protocol's 27 commands do not count; kUnknown when none does. Sends nothing
// itself.
Outcome dispatchCommand(const char* text, bbClient& client);

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_DISPATCH_H_
