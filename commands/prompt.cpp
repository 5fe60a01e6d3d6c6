#include "commands/prompt.h"

#include <utility>

#include "base/require.h"
#include "commands/prompt_state.h"
#include "net/state.h"
#include "net/turns.h"

namespace quayport {
namespace {

constexpr UINT kPromptStyle =
    MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST;

// Forgets the prompts of `peer` shown longer than the window ago.
PeerPrompts& recentPrompts(DWORD peer) {
  PeerPrompts& prompts = promptState().byPeer[peer];
  DWORD now = platform::tickCount();
  while (!prompts.shownAt.empty() &&
         now - prompts.shownAt.front() >= limits().promptWindowMillis) {
    prompts.shownAt.pop_front();
  }
  return prompts;
}

// A peer with nothing open or recent is not kept.
void forgetIfIdle(DWORD peer, const PeerPrompts& prompts) {
  if (prompts.open == 0 && prompts.shownAt.empty()) {
    promptState().byPeer.erase(peer);
  }
}

}  // namespace

bool AuthPrompt::mayOpenFor(const std::string& key) {
  const PromptState& state = promptState();
  return state.openKeys.size() < static_cast<size_t>(kMaxOpenPrompts) &&
         state.openKeys.count(key) == 0;
}

bool AuthPrompt::peerMayOpen(DWORD peer) {
  PeerPrompts& prompts = recentPrompts(peer);
  bool allowed =
      prompts.open < kMaxPromptsPerProcess &&
      prompts.shownAt.size() < static_cast<size_t>(limits().promptsPerWindow);
  forgetIfIdle(peer, prompts);
  return allowed;
}

AuthPrompt::AuthPrompt(bbClient& client, std::string key, DWORD peer)
    : client_(client), key_(std::move(key)), peer_(peer) {
  QUAYPORT_REQUIRE(mayOpenFor(key_));
  promptState().openKeys.insert(key_);
  PeerPrompts& prompts = recentPrompts(peer_);
  QUAYPORT_REQUIRE(prompts.open < kMaxPromptsPerProcess &&
                   prompts.shownAt.size() <
                       static_cast<size_t>(limits().promptsPerWindow));
  ++prompts.open;
  prompts.shownAt.push_back(platform::tickCount());
  pause_.pause(client_);
  holdReads(client_);
}

AuthPrompt::~AuthPrompt() { QUAYPORT_REQUIRE(!open_); }

int AuthPrompt::ask(const std::string& text) {
  QUAYPORT_REQUIRE(open_ && !box_);
  box_.emplace();
  boxOpening(*box_);
  int answer = modalMessageBox(eventWindow(), text.c_str(), kPromptCaption,
                               kPromptStyle);
  boxClosed(*box_);
  return answer;
}

void AuthPrompt::close() {
  QUAYPORT_REQUIRE(open_);
  open_ = false;
  pause_.resume();
  promptState().openKeys.erase(key_);
  PeerPrompts& prompts = recentPrompts(peer_);
  --prompts.open;
  forgetIfIdle(peer_, prompts);
  releaseReads(client_);
}

}  // namespace quayport
