// What the plugin keeps about its authorization prompts, all of it in one
// object, the runtime's member `prompts` (commands/runtime.h, reached through
// promptState()): the keys asked about now, the prompts each peer process was
// shown and the boxes on the screen now. It ends with the runtime: no prompt
// outlives the plugin's run, as the plugin never ends inside one of its own
// boxes (plugin/plugin.cpp, endPlugin). The prompts themselves are AuthPrompt
// (commands/prompt.h).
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
};

// The runtime's (commands/runtime.h). REQUIRES: a runtime exists.
PromptState& promptState();

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_PROMPT_STATE_H_
