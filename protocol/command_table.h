// The table of command names and the dispatch of received texts.
#ifndef QUAYPORT_PROTOCOL_COMMAND_TABLE_H_
#define QUAYPORT_PROTOCOL_COMMAND_TABLE_H_

#include "net/client.h"
#include "protocol/prefix_table.h"

// Performs one command. `text` is the whole received text, name included.
typedef void (*CommandHandler)(const char* text, bbClient& client);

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

// Runs the handler whose name prefixes `text`; nothing when none does. Sends
// nothing itself.
void dispatchCommand(const char* text, bbClient& client);

#endif  // QUAYPORT_PROTOCOL_COMMAND_TABLE_H_
