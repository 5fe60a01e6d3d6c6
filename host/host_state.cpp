/*
 * Holds the one HostState, built on the first call of hostState(), counts down the arranged
 * failures and passes console text on to consoleOutput().
 */
#include "host/host_state.h"

#include "host/console_output.h"

namespace quayhost {

bool HostState::consumeFailure(std::string_view function) {
  if (pendingFailures.empty()) return false;
  auto pending = pendingFailures.find(function);
  if (pending == pendingFailures.end()) return false;
  // A count of 2 fails two calls: the first leaves 1, the second reaches 0 and removes the entry.
  if (--pending->second <= 0) pendingFailures.erase(pending);
  return true;
}

HostState& hostState() {
  static HostState state;
  return state;
}

void printText(std::string_view text) { consoleOutput().print(text); }

void printEvent(std::string_view line) {
  std::string text = "* ";
  text.append(line);
  text += '\n';
  printText(text);
}

}  // namespace quayhost
