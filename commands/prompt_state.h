// What the plugin keeps about its authorization prompts, all of it in one
// object with a single instance (promptState): the keys asked about now, the
// prompts each peer process was shown, the boxes on the screen now and the
// plugin's run. The prompts themselves are AuthPrompt (commands/prompt.h).
#ifndef QUAYPORT_COMMANDS_PROMPT_STATE_H_
#define QUAYPORT_COMMANDS_PROMPT_STATE_H_

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quayport {

struct PromptBox;

// The prompts of one peer process: open now, and when each recent one
// opened (oldest first).
struct PeerPrompts {
  int open = 0;
  std::deque<DWORD> shownAt;
};

struct PromptState {
  // Keys whose prompt is open now.
  std::set<std::string> openKeys;
  // By peer process (0: those the system does not name, together).
  std::map<DWORD, PeerPrompts> byPeer;
  // The boxes of the prompts shown now, outermost first: boxes nest, each
  // in the modal loop of the one before it (commands/prompt_clock.h).
  std::vector<PromptBox*> shownBoxes;
  // Counts the plugin's runs (forget): a prompt that opened in an earlier
  // run gives back nothing of this one's.
  unsigned run = 0;

  // The plugin ends: no key is open, no peer has been shown a prompt, and a
  // prompt still open gives back nothing. The boxes still on the screen stay
  // listed: each is taken off by its own prompt as its MessageBoxA returns.
  void forget();
};

// The single instance.
PromptState& promptState();

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_PROMPT_STATE_H_
