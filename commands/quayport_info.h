// QuayportInfo(): what this plugin is and which opt-in parts of the protocol
// it has, for a client that wants to know without probing.
#ifndef QUAYPORT_COMMANDS_QUAYPORT_INFO_H_
#define QUAYPORT_COMMANDS_QUAYPORT_INFO_H_

#include "commands/outcome.h"
#include "net/client.h"

namespace quayport {

// The text QuayportInfo() answers, without its quotes: words separated by
// one blank, the first "Quayport", the second the plugin's version (the
// build's project version), then one word per opt-in feature, "Name" or
// "Name:value,value". Clients split it at blanks and ignore words they do
// not know, so a feature is only ever added as a new word at the end.
const char* quayportInfoText();

// QuayportInfo( with any argument list (like GetBBVersion(), nothing after
// the name is looked at): answers quayportInfoText() in double quotes, as
// one reply in either framing. Reached only past the authorization gate.
Outcome quayportInfoCommand(const char* text, bbClient& client);

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_QUAYPORT_INFO_H_
