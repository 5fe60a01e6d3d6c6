// How the operator language (host/OPERATOR.md) reads the arguments of its
// commands. Each verb of the language (the table in host/operator.cpp) names
// one of these readers. Pure: nothing is carried out here.
#ifndef QUAYPORT_HOST_OPERATOR_ARGUMENTS_H_
#define QUAYPORT_HOST_OPERATOR_ARGUMENTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quayhost {

enum class SetTarget { kVersion, kOs, kStyle };

// The longest `sleep`: long enough to fill a listener's backlog, short enough
// that a mistyped number does not freeze the host for long.
inline constexpr int kMaxSleepMs = 10000;

// What a command's arguments say; each reader fills only its own fields.
struct OperatorArguments {
  std::string text;                // broam: the bro@m; set: the new text;
                                   // fail: the function's name
  std::vector<std::string> names;  // desktops
  SetTarget target = SetTarget::kVersion;  // set
  int number = 0;         // desktop: the desktop; pick: n of I<n>;
                          // fail: the count; answer: the box id, 0 for newest;
                          // sleep, timer: milliseconds
  uint64_t menu = 0;      // pick: n of M<n>
  bool hasValue = false;  // pick: a VALUE was given (in `text`)
  int answer = 0;         // answer: IDYES, IDNO or IDOK
  bool clear = false;     // calls clear, shell clear
};

// Reads `rest`, the text after the command word and the one blank that ends
// it, into `arguments`. False when the arguments are missing, extra or
// malformed: with a message in `error`, or with `error` left empty when the
// verb's usage says best what is wrong.
using ArgumentReader = bool (*)(std::string_view rest,
                                OperatorArguments* arguments,
                                std::string* error);

bool readNoArguments(std::string_view rest, OperatorArguments* arguments,
                     std::string* error);
// broam TEXT: a TEXT that is not empty.
bool readBroamText(std::string_view rest, OperatorArguments* arguments,
                   std::string* error);
// desktops NAME,NAME,...: a TEXT cut at its commas (empty: no names).
bool readDesktopNames(std::string_view rest, OperatorArguments* arguments,
                      std::string* error);
// desktop N
bool readDesktopIndex(std::string_view rest, OperatorArguments* arguments,
                      std::string* error);
// answer yes|no|ok [ID]
bool readAnswer(std::string_view rest, OperatorArguments* arguments,
                std::string* error);
// pick M<n> I<n> [VALUE]: the menu and item as `menus` shows them; VALUE,
// a TEXT, is what the desktop user set an int or string item to.
bool readPick(std::string_view rest, OperatorArguments* arguments,
              std::string* error);
// fail FUNCTION [COUNT]: FUNCTION in any case, stored in its own spelling.
bool readFail(std::string_view rest, OperatorArguments* arguments,
              std::string* error);
// set version|os|style TEXT
bool readSet(std::string_view rest, OperatorArguments* arguments,
             std::string* error);
// sleep MS: 0 to kMaxSleepMs.
bool readSleep(std::string_view rest, OperatorArguments* arguments,
               std::string* error);
// timer MS: 0, or USER_TIMER_MINIMUM (10) to kMaxSleepMs.
bool readTimer(std::string_view rest, OperatorArguments* arguments,
               std::string* error);
// calls [clear], shell [clear]
bool readCallsClear(std::string_view rest, OperatorArguments* arguments,
                    std::string* error);

// The host functions that `fail` can make return null, in their own
// spelling.
const std::vector<std::string>& failableFunctions();

}  // namespace quayhost

#endif  // QUAYPORT_HOST_OPERATOR_ARGUMENTS_H_
