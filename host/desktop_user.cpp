#include "host/desktop_user.h"

#include <cstdio>
#include <map>

#include "host/host_state.h"
#include "host/text_escape.h"
#include "platform/desktop_agent.h"

namespace quayhost {
namespace {

// The buttons are the low four bits of the type; 0 is MB_OK.
constexpr UINT kButtonsMask = 0x0f;

struct OpenPrompt {
  std::string caption;
  std::string text;
  UINT type = 0;
};

std::map<int, OpenPrompt>& openPrompts() {
  static std::map<int, OpenPrompt> prompts;
  return prompts;
}

std::string typeText(UINT type) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", type);
  return buffer;
}

void logAnswer(const OpenPrompt& prompt, int result) {
  hostState().log.add("MessageBox(" + quoteText(prompt.caption) + ", " +
                      quoteText(prompt.text) + ", " + typeText(prompt.type) +
                      ") = " + std::to_string(result));
}

int policyAnswer(PromptPolicy policy, UINT type) {
  if ((type & kButtonsMask) == MB_OK) return IDOK;
  return policy == PromptPolicy::kYes ? IDYES : IDNO;
}

void agent(const platform::MessageBoxRequest& request, void* context) {
  auto policy = static_cast<PromptPolicy>(reinterpret_cast<intptr_t>(context));
  OpenPrompt prompt;
  prompt.caption = request.caption ? request.caption : "";
  prompt.text = request.text ? request.text : "";
  prompt.type = request.type;
  if (policy != PromptPolicy::kAsk) {
    int result = policyAnswer(policy, request.type);
    logAnswer(prompt, result);
    platform::answerMessageBox(request.id, result);
    return;
  }
  printEvent("prompt " + std::to_string(request.id) + " " +
             quoteText(prompt.caption) + " " + quoteText(prompt.text) + " " +
             typeText(prompt.type));
  printEvent("answer with: answer yes|no|ok " + std::to_string(request.id));
  openPrompts()[request.id] = std::move(prompt);
}

}  // namespace

void installDesktopUser(PromptPolicy policy) {
  platform::setMessageBoxAgent(
      agent, reinterpret_cast<void*>(static_cast<intptr_t>(policy)));
}

void removeDesktopUser() {
  platform::setMessageBoxAgent(nullptr, nullptr);
  openPrompts().clear();
}

bool answerPrompt(int id, int result, std::string* error) {
  if (id == 0) id = platform::newestOpenMessageBox();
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
  OpenPrompt answered = std::move(prompt->second);
  openPrompts().erase(prompt);
  if (!platform::answerMessageBox(id, result)) {
    *error = "message box " + std::to_string(id) + " is no longer open";
    return false;
  }
  logAnswer(answered, result);
  return true;
}

std::vector<std::string> openPromptLines() {
  std::vector<std::string> lines;
  for (const auto& [id, prompt] : openPrompts()) {
    lines.push_back(std::to_string(id) + " " + quoteText(prompt.caption) + " " +
                    quoteText(prompt.text) + " " + typeText(prompt.type));
  }
  return lines;
}

}  // namespace quayhost
