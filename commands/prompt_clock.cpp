#include "commands/prompt_clock.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/require.h"
#include "commands/prompt_state.h"
#include "net/state.h"

namespace quayport {
namespace {

// The class every dialog, message boxes included, has.
constexpr char kDialogClass[] = "#32770";
constexpr size_t kCaptionSize = 64;

struct BoxSearch {
  std::vector<HWND> found;  // in the thread's window order: newest first
};

bool isPromptBox(HWND window) {
  char text[kCaptionSize] = "";
  if (GetWindow(window, GW_OWNER) != eventWindow() ||
      GetClassNameA(window, text, sizeof text) <= 0 ||
      std::strcmp(text, kDialogClass) != 0) {
    return false;
  }
  text[0] = 0;
  GetWindowTextA(window, text, sizeof text);
  return std::strcmp(text, kPromptCaption) == 0;
}

BOOL CALLBACK collectBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  if (isPromptBox(window)) search->found.push_back(window);
  return TRUE;
}

bool claimed(HWND window) {
  const std::vector<PromptBox*>& shown = promptState().shownBoxes;
  return std::any_of(shown.begin(), shown.end(), [window](PromptBox* box) {
    return box->window == window;
  });
}

// Gives the windows not yet claimed to the boxes without one, the newest
// window to the innermost box. Claimed before each new prompt opens and on
// every tick, at most the innermost box is ever without its window.
void claimBoxes() {
  std::vector<PromptBox*>& shown = promptState().shownBoxes;
  auto missing = std::find_if(shown.rbegin(), shown.rend(), [](PromptBox* box) {
    return box->window == nullptr;
  });
  if (missing == shown.rend()) return;
  BoxSearch search;
  EnumThreadWindows(GetCurrentThreadId(), collectBox,
                    reinterpret_cast<LPARAM>(&search));
  auto window = search.found.begin();
  for (auto box = shown.rbegin(); box != shown.rend(); ++box) {
    if ((*box)->window != nullptr) continue;
    while (window != search.found.end() && claimed(*window)) ++window;
    if (window == search.found.end()) return;
    (*box)->window = *window++;
  }
}

}  // namespace

void boxOpening(PromptBox& box) {
  claimBoxes();
  box = PromptBox();
  box.shownAt = platform::tickCount();
  promptState().shownBoxes.push_back(&box);
}

void boxClosed([[maybe_unused]] PromptBox& box) {
  std::vector<PromptBox*>& shown = promptState().shownBoxes;
  QUAYPORT_REQUIRE(!shown.empty() && shown.back() == &box);
  shown.pop_back();
}

void expirePrompts() {
  std::vector<PromptBox*>& shown = promptState().shownBoxes;
  if (shown.empty() || limits().promptMillis == 0) return;
  claimBoxes();
  DWORD now = platform::tickCount();
  for (PromptBox* box : shown) {
    if (box->ended || box->window == nullptr ||
        now - box->shownAt < limits().promptMillis) {
      continue;
    }
    box->ended = EndDialog(box->window, kPromptExpired) != FALSE;
  }
}

}  // namespace quayport
