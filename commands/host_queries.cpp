// Commands through which a client asks the shell about itself, and the bro@m
// pass-through.
#include <cstring>
#include <string>

#include "api/host_api.h"
#include "base/text.h"
#include "commands/commands.h"
#include "commands/desktop_query.h"
#include "net/state.h"
#include "protocol/args.h"
#include "protocol/reply.h"

namespace quayport {

namespace {

// Appends ",\"NAME\"" for the first `count` nodes, each whole while it fits
// before the closing ">"; stops at the first that does not.
void appendDesktopNames(std::string& reply, const DesktopNameNode* node,
                        int32_t count) {
  for (int32_t i = 0; i < count && node; ++i, node = node->next) {
    size_t length = boundedLength(node->name, sizeof(node->name) - 1);
    size_t needed = length + 3;  // comma and two quotes
    if (reply.size() + needed + 1 > kReplyLimit) return;
    reply += ",\"";
    reply.append(node->name, length);
    reply += '"';
  }
}

}  // namespace

Outcome getBBVersionCommand(const char*, bbClient& client) {
  sendText(client, quotedReply(GetBBVersion()));
  return Outcome::kReplied;
}

Outcome getOSInfoCommand(const char*, bbClient& client) {
  sendText(client, quotedReply(GetOSInfo()));
  return Outcome::kReplied;
}

Outcome getBBWndCommand(const char*, bbClient& client) {
  // The handle taken as a signed 32-bit number, as the shell's handles are.
  // On x64 too this is the handle whole: Windows keeps window handles to 32
  // significant bits, sign-extended, so that 32-bit and 64-bit programs can
  // share them.
  auto handle = static_cast<int32_t>(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetBBWnd())));
  sendText(client, decimalReply(handle));
  return Outcome::kReplied;
}

Outcome getDesktopInfoCommand(const char*, bbClient& client) {
  DesktopSummary summary = fetchDesktopSummary();
  std::string reply = desktopSummaryText(summary);
  if (hostFlavour() == FlavourLean) {
    appendDesktopNames(reply, summary.names, summary.count);
  }
  reply += '>';
  sendText(client, reply);
  return Outcome::kReplied;
}

Outcome stylePathCommand(const char* text, bbClient& client) {
  bbString argument(true);
  if (!parseArguments(text, {&argument})) return Outcome::kBadArguments;
  const char* other =
      equalsIgnoreCase(argument.text, "NULL") ? nullptr : argument.text;
  sendText(client, quotedReply(stylePath(other)));
  return Outcome::kReplied;
}

Outcome broamPassThroughCommand(const char* text, bbClient&) {
  SendMessageA(GetBBWnd(), kBBBroadcast, 0, reinterpret_cast<LPARAM>(text));
  return Outcome::kDone;
}

}  // namespace quayport
