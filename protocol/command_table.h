// The table of command names and the dispatch of received texts.
#ifndef QUAYPORT_PROTOCOL_COMMAND_TABLE_H_
#define QUAYPORT_PROTOCOL_COMMAND_TABLE_H_

#include "net/client.h"
#include "protocol/prefix_table.h"

// Performs one command. `text` is the whole received text, name included.
typedef void (*CommandHandler)(const char* text, bbClient& client);

extern PrefixTable<CommandHandler> commandTable;

// Binds the 27 command names; running it again only rebinds them.
void registerCommands();

// Runs the handler whose name prefixes `text`; nothing when none does. Sends
// nothing itself.
void dispatchCommand(const char* text, bbClient& client);

#endif  // QUAYPORT_PROTOCOL_COMMAND_TABLE_H_
