// The desktop user, the same on every system: the prompt policy, the boxes
// that wait for the operator, and what the log and the console show of them
// (host/OPERATOR.md). How boxes are seen and pressed is the system's part
// (host/desktop_user_system.h).
#include "host/desktop_user.h"

#include <cstdio>
#include <map>
#include <utility>

#include "host/desktop_user_system.h"
#include "host/host_state.h"
#include "host/text_escape.h"

namespace quayhost {
namespace {

// The buttons are the low four bits of the type; 0 is MB_OK.
constexpr UINT kButtonsMask = 0x0f;

PromptPolicy currentPolicy = PromptPolicy::kNo;

// The boxes waiting for the operator, by id.
std::map<int, PromptBox>& openPrompts() {
  static std::map<int, PromptBox> prompts;
  return prompts;
}

std::string typeText(UINT type) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", type);
  return buffer;
}

std::string promptLine(const PromptBox& box) {
  return std::to_string(box.id) + " " + quoteText(box.caption) + " " +
         quoteText(box.text) + " " + typeText(box.type);
}

void logAnswer(const PromptBox& box, int result) {
  hostState().log.add("MessageBox(" + quoteText(box.caption) + ", " +
                      quoteText(box.text) + ", " + typeText(box.type) +
                      ") = " + std::to_string(result));
}

int policyAnswer(PromptPolicy policy, UINT type) {
  if ((type & kButtonsMask) == MB_OK) return IDOK;
  return policy == PromptPolicy::kYes ? IDYES : IDNO;
}

}  // namespace

void promptOpened(const PromptBox& box) {
  if (currentPolicy != PromptPolicy::kAsk) {
    int result = policyAnswer(currentPolicy, box.type);
    // Logged first: the plugin learns the answer only after this returns.
    logAnswer(box, result);
    desktop::pressButton(box.id, result);
    return;
  }
  printEvent("prompt " + promptLine(box));
  printEvent("answer with: answer yes|no|ok " + std::to_string(box.id));
  openPrompts()[box.id] = box;
}

void promptPressed(const PromptBox& box, int result) {
  openPrompts().erase(box.id);
  logAnswer(box, result);
}

void promptGone(int id) { openPrompts().erase(id); }

void installDesktopUser(PromptPolicy policy) {
  currentPolicy = policy;
  if (!desktop::startWatching()) {
    std::fputs("quayhost: cannot watch message boxes; they wait for a person\n",
               stderr);
  }
}

void removeDesktopUser() {
  desktop::stopWatching();
  openPrompts().clear();
}

bool answerPrompt(int id, int result, std::string* error) {
  if (id == 0) id = desktop::newestOpenBox();
  if (id == 0) {
    *error = "no message box is open";
    return false;
  }
  auto prompt = openPrompts().find(id);
  if (prompt == openPrompts().end()) {
    *error = "no open message box " + std::to_string(id);
    return false;
  }
  // The box's MessageBoxA returns only after this handler has, so the log
  // shows the answer before anything the plugin does with it.
  PromptBox answered = std::move(prompt->second);
  openPrompts().erase(prompt);
  if (!desktop::pressButton(id, result)) {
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
