#include "commands/prompt_clock.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "net/state.h"

namespace quayport {
namespace {

// The class every dialog, message boxes included, has.
constexpr char kDialogClass[] = "#32770";
constexpr size_t kCaptionSize = 64;

struct OpenPrompt {
  DWORD openedAt;
  const char* caption;
  HWND box;  // null until its box is found
  bool ended;
};

// The open prompts, outermost first.
std::vector<OpenPrompt> openPrompts;

struct BoxSearch {
  const char* caption;
  std::vector<HWND> found;  // in the thread's window order: newest first
};

bool isPromptBox(HWND window, const char* caption) {
  char text[kCaptionSize] = "";
  if (GetWindow(window, GW_OWNER) != eventWindow() ||
      GetClassNameA(window, text, sizeof text) <= 0 ||
      std::strcmp(text, kDialogClass) != 0) {
    return false;
  }
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  return std::strcmp(text, caption) == 0;
}

BOOL CALLBACK collectBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  if (isPromptBox(window, search->caption)) search->found.push_back(window);
  return TRUE;
}

bool claimed(HWND window) {
  return std::any_of(
      openPrompts.begin(), openPrompts.end(),
      [window](const OpenPrompt& prompt) { return prompt.box == window; });
}

// Gives the boxes not yet claimed to the prompts without one, the newest box
// to the innermost prompt. Claimed before each new prompt opens and on every
// tick, at most the innermost prompt is ever without its box.
void claimBoxes() {
  auto missing = std::find_if(
      openPrompts.rbegin(), openPrompts.rend(),
      [](const OpenPrompt& prompt) { return prompt.box == nullptr; });
  if (missing == openPrompts.rend()) return;
  BoxSearch search{missing->caption, {}};
  EnumThreadWindows(GetCurrentThreadId(), collectBox,
                    reinterpret_cast<LPARAM>(&search));
  auto box = search.found.begin();
  for (auto prompt = openPrompts.rbegin(); prompt != openPrompts.rend();
       ++prompt) {
    if (prompt->box != nullptr) continue;
    while (box != search.found.end() && claimed(*box)) ++box;
    if (box == search.found.end()) return;
    prompt->box = *box++;
  }
}

}  // namespace

void promptOpening(const char* caption) {
  claimBoxes();
  openPrompts.push_back({platform::tickCount(), caption, nullptr, false});
}

void promptClosed() {
  if (!openPrompts.empty()) openPrompts.pop_back();
}

void expirePrompts() {
  if (openPrompts.empty() || limits().promptMillis == 0) return;
  claimBoxes();
  DWORD now = platform::tickCount();
  for (OpenPrompt& prompt : openPrompts) {
    if (prompt.ended || prompt.box == nullptr ||
        now - prompt.openedAt < limits().promptMillis) {
      continue;
    }
    prompt.ended = EndDialog(prompt.box, kPromptExpired) != FALSE;
  }
}

}  // namespace quayport
