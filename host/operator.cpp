#include "host/operator.h"

#include <cstdint>
#include <vector>

#include "host/desktop_user.h"
#include "host/host_state.h"
#include "host/main_window.h"
#include "host/operator_command.h"
#include "api/host_api.h"

namespace quayhost {
namespace {

struct Reply {
  std::vector<std::string> data;
  std::string error;  // empty: ok
};

Reply failed(std::string message) {
  Reply reply;
  reply.error = std::move(message);
  return reply;
}

std::string format(const Reply& reply) {
  std::string text;
  for (const std::string& line : reply.data) text += "- " + line + "\n";
  text += reply.error.empty() ? std::string("ok\n")
                              : "error: " + reply.error + "\n";
  return text;
}

// Through the main window, as a plugin's bro@m would go.
void sendBroam(const std::string& text) {
  SendMessageA(hostState().mainWindow, kBBBroadcast, 0,
               reinterpret_cast<LPARAM>(text.c_str()));
}

Reply pick(const OperatorCommand& command) {
  const MenuRecord* menu = hostState().menus.find(command.menu);
  std::string name = "M" + std::to_string(command.menu);
  if (!menu) return failed("no menu " + name);
  if (static_cast<size_t>(command.number) >= menu->items.size()) {
    return failed(name + " has no item " + std::to_string(command.number) +
                  " (it has " + std::to_string(menu->items.size()) + ")");
  }
  const MenuItemRecord* item =
      hostState().menus.findItem(menu->items[command.number]);
  bool hasCommand = item->kind != ItemKind::kNop &&
                    item->kind != ItemKind::kSubmenu && !item->command.empty();
  if (!hasCommand) {
    return failed("I" + std::to_string(item->number) + " has no command");
  }
  std::string text = item->command;  // the menu may go while it runs
  sendBroam(text);
  return Reply();
}

Reply setDesktop(int index) {
  Desktops& desktops = hostState().desktops;
  if (!desktops.setCurrent(index)) {
    return failed("no desktop " + std::to_string(index) + " (there are " +
                  std::to_string(desktops.names().size()) + ")");
  }
  sendToRegistered(kBBDesktopInfo, 0, 0);
  return Reply();
}

Reply arrangeFailure(const OperatorCommand& command) {
  auto& pending = hostState().pendingFailures;
  if (command.number == 0) {
    pending.erase(command.text);
  } else {
    pending[command.text] = command.number;
  }
  return Reply();
}

Reply setText(const OperatorCommand& command) {
  HostState& state = hostState();
  std::string* target = command.target == SetTarget::kVersion
                            ? &state.versionText
                        : command.target == SetTarget::kOs ? &state.osText
                                                           : &state.styleText;
  *target = command.text;
  return Reply();
}

Reply status() {
  Reply reply;
  reply.data.push_back(hostState().pluginStarted ? "plugin started"
                                                 : "plugin stopped");
  reply.data.push_back("windows " + std::to_string(registeredWindowCount()));
  // The handle as GetBBWnd reports it to clients: a signed 32-bit number.
  auto window = static_cast<int32_t>(static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(hostState().mainWindow)));
  reply.data.push_back("main window " + std::to_string(window));
  return reply;
}

Reply withData(std::vector<std::string> lines) {
  Reply reply;
  reply.data = std::move(lines);
  return reply;
}

Reply listCalls() {
  const auto& lines = hostState().log.lines();
  return withData(std::vector<std::string>(lines.begin(), lines.end()));
}

Reply run(const OperatorCommand& command) {
  std::string error;
  switch (command.verb) {
    case Verb::kIgnore:
      return Reply();
    case Verb::kHelp:
      return withData(helpLines());
    case Verb::kQuit:
      PostQuitMessage(0);
      return Reply();
    case Verb::kBroam:
      sendBroam(command.text);
      return Reply();
    case Verb::kReconfigure:
      sendToRegistered(kBBReconfigure, 0, 0);
      return Reply();
    case Verb::kDesktop:
      return setDesktop(command.number);
    case Verb::kDesktops:
      hostState().desktops.setNames(command.names);
      return Reply();
    case Verb::kDesktopInfo:
      sendToRegistered(kBBDesktopInfo, 0, 0);
      return Reply();
    case Verb::kAnswer:
      return answerPrompt(command.number, command.answer, &error)
                 ? Reply()
                 : failed(error);
    case Verb::kPrompts:
      return withData(openPromptLines());
    case Verb::kMenus:
      return withData(hostState().menus.listing());
    case Verb::kPick:
      return pick(command);
    case Verb::kCalls:
      return listCalls();
    case Verb::kCallsClear:
      hostState().log.clear();
      return Reply();
    case Verb::kFail:
      return arrangeFailure(command);
    case Verb::kSet:
      return setText(command);
    case Verb::kStatus:
      return status();
  }
  return failed("unknown command");
}

}  // namespace

std::string runOperatorLine(std::string_view line) {
  OperatorCommand command;
  std::string error;
  if (!parseOperatorLine(line, &command, &error)) return format(failed(error));
  if (command.verb == Verb::kIgnore) return std::string();
  return format(run(command));
}

}  // namespace quayhost
