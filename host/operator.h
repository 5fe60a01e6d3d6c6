// Carries out operator commands (host/OPERATOR.md) on the GUI thread. Used by
// the console and the control endpoint alike.
#ifndef QUAYPORT_HOST_OPERATOR_H_
#define QUAYPORT_HOST_OPERATOR_H_

#include <string>
#include <string_view>

namespace quayhost {

// Runs one line and returns its whole reply: data lines "- ...", then "ok"
// or "error: ...", each ended by LF. Empty lines and comments give an empty
// reply. May nest: a command can run inside another's message box.
std::string runOperatorLine(std::string_view line);

}  // namespace quayhost

#endif  // QUAYPORT_HOST_OPERATOR_H_
