// The deadlines of the open authorization prompts. A prompt left unanswered
// for limits.promptMillis is closed by the plugin itself: its box is found
// among the GUI thread's windows (a dialog owned by the event window with the
// prompt's caption) and ended with kPromptExpired, which its MessageBoxA then
// returns. Prompts nest (each box runs a modal loop that may open the next),
// so the boxes shown form a stack, the innermost last
// (PromptState::shownBoxes).
#ifndef QUAYPORT_COMMANDS_PROMPT_CLOCK_H_
#define QUAYPORT_COMMANDS_PROMPT_CLOCK_H_

#include "platform/platform.h"

namespace quayport {

// What an expired prompt's MessageBoxA returns: no button has this id.
constexpr int kPromptExpired = 32000;
// The caption of every prompt's box, by which the box is found.
constexpr char kPromptCaption[] = "Quayport Plugin Authorization";

// The box of one prompt while it is shown: since when, and its window.
struct PromptBox {
  DWORD shownAt = 0;      // set by boxOpening
  HWND window = nullptr;  // null until it is found
  bool ended = false;     // EndDialog has been called for it
};

// Bracket one prompt's MessageBoxA (with kPromptCaption): starts its clock
// (the box, shown next, is claimed by the first expirePrompts after it
// opened) and stops it.
// REQUIRES: calls nest (boxClosed takes the box of the last boxOpening that
// is not closed); `box` stays in place until boxClosed.
void boxOpening(PromptBox& box);
void boxClosed(PromptBox& box);

// Ends the boxes of the prompts whose time ran out (the event window's
// housekeeping timer, dispatched inside the boxes' modal loops).
void expirePrompts();

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_PROMPT_CLOCK_H_
