#include "commands/quayport_info.h"

#include "protocol/reply.h"

namespace quayport {

namespace {

// The version comes from the build (CMake's project version), the same as
// the plugin's information texts give. The features are the connection
// table's commands: Framing with the names it takes, and this command.
constexpr char kInfoText[] =
    "Quayport " QUAYPORT_VERSION " Framing:NUL,READ QuayportInfo";

}  // namespace

const char* quayportInfoText() { return kInfoText; }

Outcome quayportInfoCommand(const char*, bbClient& client) {
  sendText(client, quotedReply(kInfoText));
  return Outcome::kReplied;
}

}  // namespace quayport
