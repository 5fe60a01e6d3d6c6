#include "commands/prompt_state.h"

namespace quayport {
namespace {

PromptState state;

}  // namespace

void PromptState::forget() {
  openKeys.clear();
  byPeer.clear();
  ++run;
}

PromptState& promptState() { return state; }

}  // namespace quayport
