// Client authorization: the once-per-name question to the desktop user, with
// the answer kept in the plugin's settings file.
#ifndef QUAYPORT_COMMANDS_AUTH_H_
#define QUAYPORT_COMMANDS_AUTH_H_

#include <string>

#include "commands/outcome.h"
#include "commands/prompt.h"
#include "net/client.h"

namespace quayport {

// The characters of a name that make its key.
constexpr size_t kAuthNameLimit = 1008;

// The settings key for a client name: "Quayport.auth." + the first 1008
// characters of the name + ":". Characters that could not stand unambiguously
// in a key of the settings format ('%', ':', '*' and control characters) are
// written as %XX, so one key always names exactly one name; names without
// them keep the plain key.
std::string authKey(const char* name);

// Decides an AuthPending client from its "AUTHORIZE " name text: sets its
// name, reads a stored answer or asks the user, and stores the answer.
// While the prompt (AuthPrompt) is open the client's socket is not read
// (holdReads); what it sent meanwhile is read once the answer is stored. A
// box that cannot be shown (MessageBoxA gives 0) is a stored refusal.
// A prompt that may not open (commands/prompt.h: how many may be open, for
// one peer process and for one key) leaves its client pending, refused for
// now, with nothing stored. So does a prompt left unanswered for
// limits.promptMillis (commands/prompt_clock.h): its box closes by itself.
// REQUIRES: the caller holds a reference to the client until this returns.
void authorize(bbClient& client, const char* nameText);

// The "AUTHORIZE " command: "AUTHORIZED" or "NOT AUTHORIZED".
Outcome authorizeCommand(const char* text, bbClient& client);

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_AUTH_H_
