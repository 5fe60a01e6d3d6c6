// The deadlines of the open authorization prompts. A prompt left unanswered
// for limits.promptMillis is closed by the plugin itself: its box is found
// among the GUI thread's windows (a dialog owned by the event window with the
// prompt's caption) and ended with kPromptExpired, which its MessageBoxA then
// returns. Prompts nest (each box runs a modal loop that may open the next),
// so the open ones form a stack, the innermost last.
#ifndef QUAYPORT_COMMANDS_PROMPT_CLOCK_H_
#define QUAYPORT_COMMANDS_PROMPT_CLOCK_H_

#include "platform/platform.h"

namespace quayport {

// What an expired prompt's MessageBoxA returns: no button has this id.
constexpr int kPromptExpired = 32000;

// Brackets one prompt's MessageBoxA: starts its clock (the box, shown next,
// is claimed by the first expirePrompts after it opened) and stops it.
// REQUIRES: calls nest; `caption` outlives the prompt.
void promptOpening(const char* caption);
void promptClosed();

// Ends the boxes of the prompts whose time ran out (the event window's
// housekeeping timer, dispatched inside the boxes' modal loops).
void expirePrompts();

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_PROMPT_CLOCK_H_
