// The operator language (host/OPERATOR.md): one command a line, parsed into
// an OperatorCommand. Parsing is pure; host/operator.h carries commands out.
#ifndef QUAYPORT_HOST_OPERATOR_COMMAND_H_
#define QUAYPORT_HOST_OPERATOR_COMMAND_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quayhost {

enum class Verb {
  kIgnore,  // an empty line or a comment: no reply
  kHelp,
  kQuit,
  kBroam,
  kReconfigure,
  kDesktop,
  kDesktops,
  kDesktopInfo,
  kAnswer,
  kPrompts,
  kMenus,
  kPick,
  kCalls,
  kCallsClear,
  kFail,
  kSet,
  kStatus,
};

enum class SetTarget { kVersion, kOs, kStyle };

struct OperatorCommand {
  Verb verb = Verb::kIgnore;
  std::string text;                // kBroam: the bro@m; kSet: the new text;
                                   // kFail: the function's name
  std::vector<std::string> names;  // kDesktops
  SetTarget target = SetTarget::kVersion;  // kSet
  int number = 0;     // kDesktop: the desktop; kPick: the item index;
                      // kFail: the count; kAnswer: the box id, 0 for newest
  uint64_t menu = 0;  // kPick: n of M<n>
  int answer = 0;     // kAnswer: IDYES, IDNO or IDOK
};

// `line` is one line without its line end. False, with a message for the
// operator in `error`, when it is not a command.
bool parseOperatorLine(std::string_view line, OperatorCommand* command,
                       std::string* error);

// The host functions that `fail` can make return null, in their own
// spelling; the name in a parsed kFail command is one of them.
const std::vector<std::string>& failableFunctions();

// The data lines of `help`, without their leading "- ".
const std::vector<std::string>& helpLines();

}  // namespace quayhost

#endif  // QUAYPORT_HOST_OPERATOR_COMMAND_H_
