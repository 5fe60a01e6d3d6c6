#include "commands/auth.h"

#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "api/host_api.h"
#include "base/require.h"
#include "commands/dispatch.h"
#include "commands/prompt_clock.h"
#include "net/peer_owner.h"
#include "net/pending.h"
#include "net/state.h"
#include "net/turns.h"

namespace quayport {

namespace {

constexpr char kPromptCaption[] = "Quayport Plugin Authorization";
constexpr UINT kPromptStyle =
    MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST;
constexpr char kPromptBefore[] =
    "A process is attempting to communicate with Quayport:\r\n";
constexpr char kPromptAfter[] =
    "\r\n\r\nYou will only be prompted once, so please select carefully!\r\n"
    "Do you wish to allow this?";

// Keys whose prompt is open right now.
std::set<std::string> openPromptKeys;

bool needsEscape(unsigned char c) {
  return c == '%' || c == ':' || c == '*' || c < 0x20 || c == 0x7f;
}

// The prompts of one peer process: open now, and when each recent one
// opened (oldest first).
struct PeerPrompts {
  int open = 0;
  std::deque<DWORD> shownAt;
};
// By peer process (0: those the system does not name, together).
std::map<DWORD, PeerPrompts> peerPrompts;
// Counts the plugin's runs (forgetPrompts): a prompt that opened in an
// earlier run gives back nothing of this one's.
unsigned promptRun = 0;

// Forgets the prompts of `peer` shown longer than the window ago.
PeerPrompts& recentPrompts(DWORD peer) {
  PeerPrompts& prompts = peerPrompts[peer];
  DWORD now = platform::tickCount();
  while (!prompts.shownAt.empty() &&
         now - prompts.shownAt.front() >= limits().promptWindowMillis) {
    prompts.shownAt.pop_front();
  }
  return prompts;
}

// Holds a key in openPromptKeys, and a place of its peer's, for the
// duration of one prompt.
class OpenPrompt {
 public:
  OpenPrompt(const std::string& key, DWORD peer)
      : key_(key), peer_(peer), run_(promptRun) {
    openPromptKeys.insert(key_);
    PeerPrompts& prompts = recentPrompts(peer_);
    ++prompts.open;
    prompts.shownAt.push_back(platform::tickCount());
  }
  ~OpenPrompt() {
    // The plugin may have ended (forgetPrompts) while the box was open.
    if (run_ != promptRun) return;
    openPromptKeys.erase(key_);
    PeerPrompts& prompts = recentPrompts(peer_);
    if (--prompts.open == 0 && prompts.shownAt.empty()) {
      peerPrompts.erase(peer_);
    }
  }
  OpenPrompt(const OpenPrompt&) = delete;
  OpenPrompt& operator=(const OpenPrompt&) = delete;

 private:
  std::string key_;
  DWORD peer_;
  unsigned run_;
};

// The limits that cost nothing to ask: all prompts together, and this key.
bool anyPromptMayOpen(const std::string& key) {
  return openPromptKeys.size() < static_cast<size_t>(kMaxOpenPrompts) &&
         openPromptKeys.count(key) == 0;
}

// The share of the peer process `peer`.
bool peerMayOpenPrompt(DWORD peer) {
  PeerPrompts& prompts = recentPrompts(peer);
  bool allowed =
      prompts.open < kMaxPromptsPerProcess &&
      prompts.shownAt.size() < static_cast<size_t>(limits().promptsPerWindow);
  if (prompts.open == 0 && prompts.shownAt.empty()) peerPrompts.erase(peer);
  return allowed;
}

DWORD peerOf(bbClient& client) {
  if (!client.peerProcessKnown) {
    client.peerProcess = peerProcessOf(client.socket);
    client.peerProcessKnown = true;
  }
  return client.peerProcess;
}

int askUser(const char* name) {
  std::string text = kPromptBefore;
  text += name;
  text += kPromptAfter;
  promptOpening(kPromptCaption);
  int answer = modalMessageBox(eventWindow(), text.c_str(), kPromptCaption,
                               kPromptStyle);
  promptClosed();
  return answer;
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
  if (!anyPromptMayOpen(key)) return;
  DWORD peer = peerOf(client);
  if (!peerMayOpenPrompt(peer)) return;

  int answer;
  {
    OpenPrompt prompt(key, peer);
    pausePendingClock(client);
    holdReads(client);
    answer = askUser(name);
    resumePendingClock(client);
  }
  // Unanswered in time: refused for now, nothing stored; the client stays
  // pending and may ask again.
  if (answer == kPromptExpired) {
    releaseReads(client);
    return;
  }
  AuthState decision = (answer == IDYES) ? AuthGranted : AuthDenied;
  client.authState = decision;
  if (rcPath()[0] != 0) WriteInt(rcPath(), key.c_str(), decision);
  releaseReads(client);
}

void forgetPrompts() {
  openPromptKeys.clear();
  peerPrompts.clear();
  ++promptRun;
}

Outcome authorizeCommand(const char*, bbClient& client) {
  bool allowed = mayRunCommands(client.authState);
  sendText(client, allowed ? "AUTHORIZED" : "NOT AUTHORIZED");
  return Outcome::kReplied;
}

}  // namespace quayport
