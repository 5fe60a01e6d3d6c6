#include "commands/auth.h"

#include <cstring>
#include <string>

#include "api/host_api.h"
#include "base/require.h"
#include "commands/dispatch.h"
#include "net/peer_owner.h"
#include "net/state.h"

namespace quayport {

namespace {

constexpr char kPromptBefore[] =
    "A process is attempting to communicate with Quayport:\r\n";
constexpr char kPromptAfter[] =
    "\r\n\r\nYou will only be prompted once, so please select carefully!\r\n"
    "Do you wish to allow this?";

bool needsEscape(unsigned char c) {
  return c == '%' || c == ':' || c == '*' || c < 0x20 || c == 0x7f;
}

DWORD peerOf(bbClient& client) {
  if (!client.peerProcessKnown) {
    client.peerProcess = peerProcessOf(client.socket);
    client.peerProcessKnown = true;
  }
  return client.peerProcess;
}

std::string question(const char* name) {
  std::string text = kPromptBefore;
  text += name;
  text += kPromptAfter;
  return text;
}

}  // namespace

std::string authKey(const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string key = "Quayport.auth.";
  for (size_t i = 0; i < kAuthNameLimit && name[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (needsEscape(c)) {
      key += '%';
      key += kHex[c >> 4];
      key += kHex[c & 0xf];
    } else {
      key += static_cast<char>(c);
    }
  }
  key += ':';
  return key;
}

void authorize(bbClient& client, const char* nameText) {
  QUAYPORT_REQUIRE(frameHoldsClient(client));
  char name[bbClient::kNameSize];
  size_t length = std::strcspn(nameText, "\r\n");
  if (length > sizeof(name) - 1) length = sizeof(name) - 1;
  std::memcpy(name, nameText, length);
  name[length] = 0;
  if (std::strcmp(name, "Unidentified") == 0) return;

  client.setName(name, length);
  std::string key = authKey(name);
  auto stored =
      static_cast<AuthState>(ReadInt(rcPath(), key.c_str(), AuthPending));
  client.authState = stored;
  if (stored != AuthPending) return;
  // Too many questions open, too many of or for this process, or this one is
  // already being asked: the client stays pending and may try again later.
  // The peer's process is asked for last, as naming it may cost more.
  if (!AuthPrompt::mayOpenFor(key)) return;
  DWORD peer = peerOf(client);
  if (!AuthPrompt::peerMayOpen(peer)) return;

  AuthPrompt prompt(client, key, peer);
  int answer = prompt.ask(question(name));
  // Unanswered in time: refused for now, nothing stored; the client stays
  // pending and may ask again.
  if (answer != kPromptExpired) {
    AuthState decision = (answer == IDYES) ? AuthGranted : AuthDenied;
    client.authState = decision;
    if (rcPath()[0] != 0) WriteInt(rcPath(), key.c_str(), decision);
  }
  prompt.close();
}

Outcome authorizeCommand(const char*, bbClient& client) {
  bool allowed = mayRunCommands(client.authState);
  sendText(client, allowed ? "AUTHORIZED" : "NOT AUTHORIZED");
  return Outcome::kReplied;
}

}  // namespace quayport
