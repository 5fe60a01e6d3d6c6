// The desktop user on Windows: the plugin's message boxes are real user32
// boxes, which this answers by the prompt policy, or leaves to the operator
// (`answer`) when the policy is to ask. A person at the desktop may press a
// button as well. What the log and the console show is the same as on
// every other system (host/OPERATOR.md).
#include "host/desktop_user.h"

#include <cstdio>
#include <map>

#include "host/host_state.h"
#include "host/text_escape.h"
#include "host/windows/message_boxes.h"

namespace quayhost {
namespace {

// The buttons are the low four bits of the type; 0 is MB_OK.
constexpr UINT kButtonsMask = 0x0f;

PromptPolicy currentPolicy = PromptPolicy::kNo;
win::BoxWatch boxWatch;

// The boxes waiting for the operator, by id.
std::map<int, win::ShownBox>& openPrompts() {
  static std::map<int, win::ShownBox> prompts;
  return prompts;
}

std::string typeText(UINT type) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", type);
  return buffer;
}

std::string promptLine(const win::ShownBox& box) {
  return std::to_string(box.id) + " " + quoteText(box.caption) + " " +
         quoteText(box.text) + " " + typeText(box.type);
}

void logAnswer(const win::ShownBox& box, int result) {
  hostState().log.add("MessageBox(" + quoteText(box.caption) + ", " +
                      quoteText(box.text) + ", " + typeText(box.type) +
                      ") = " + std::to_string(result));
}

int policyAnswer(PromptPolicy policy, UINT type) {
  if ((type & kButtonsMask) == MB_OK) return IDOK;
  return policy == PromptPolicy::kYes ? IDYES : IDNO;
}

void boxOpened(const win::ShownBox& box) {
  if (currentPolicy != PromptPolicy::kAsk) {
    int result = policyAnswer(currentPolicy, box.type);
    // Logged first: the plugin learns the answer only after this returns.
    logAnswer(box, result);
    win::pressButton(box.id, result);
    return;
  }
  printEvent("prompt " + promptLine(box));
  printEvent("answer with: answer yes|no|ok " + std::to_string(box.id));
  openPrompts()[box.id] = box;
}

void boxPressed(const win::ShownBox& box, int result) {
  openPrompts().erase(box.id);
  logAnswer(box, result);
}

void boxGone(int id) { openPrompts().erase(id); }

}  // namespace

void installDesktopUser(PromptPolicy policy) {
  currentPolicy = policy;
  boxWatch.onOpened = boxOpened;
  boxWatch.onPressed = boxPressed;
  boxWatch.onGone = boxGone;
  if (!win::startWatching(&boxWatch)) {
    std::fputs("quayhost: cannot watch message boxes; they wait for a person\n",
               stderr);
  }
}

void removeDesktopUser() {
  win::stopWatching();
  openPrompts().clear();
}

bool answerPrompt(int id, int result, std::string* error) {
  if (id == 0) id = win::newestOpenBox();
  if (id == 0) {
    *error = "no message box is open";
    return false;
  }
  auto prompt = openPrompts().find(id);
  if (prompt == openPrompts().end()) {
    *error = "no open message box " + std::to_string(id);
    return false;
  }
  win::ShownBox answered = std::move(prompt->second);
  openPrompts().erase(prompt);
  if (!win::pressButton(id, result)) {
    *error = "message box " + std::to_string(id) + " is no longer open";
    return false;
  }
  logAnswer(answered, result);
  return true;
}

std::vector<std::string> openPromptLines() {
  std::vector<std::string> lines;
  for (const auto& [id, box] : openPrompts()) lines.push_back(promptLine(box));
  return lines;
}

}  // namespace quayhost
