// The desktop user who answers the plugin's message boxes: a fixed policy,
// or the operator (`answer`) when the policy is to ask.
#ifndef QUAYPORT_HOST_DESKTOP_USER_H_
#define QUAYPORT_HOST_DESKTOP_USER_H_

#include <string>
#include <vector>

#include "host/options.h"

namespace quayhost {

// Installs the agent that answers message boxes by `policy`.
void installDesktopUser(PromptPolicy policy);
void removeDesktopUser();

// Answers box `id` (0: the newest open box) with IDYES, IDNO or IDOK. False,
// with a message in `error`, when no such box is open.
bool answerPrompt(int id, int result, std::string* error);

// One line per open box, oldest first: ID "CAPTION" "TEXT" 0xTYPE.
std::vector<std::string> openPromptLines();

}  // namespace quayhost

#endif  // QUAYPORT_HOST_DESKTOP_USER_H_
