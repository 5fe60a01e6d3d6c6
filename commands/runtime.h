// commands/' part of the runtime (net/runtime.h): the state of what texts
// mean, which lives and ends with the rest. Each file of commands/ that keeps
// state between texts keeps it here, in one member of its own.
#ifndef QUAYPORT_COMMANDS_RUNTIME_H_
#define QUAYPORT_COMMANDS_RUNTIME_H_

#include "commands/command_client.h"
#include "commands/prompt_state.h"
#include "net/runtime.h"

namespace quayport {

class CommandsRuntime : public NetRuntime {
 public:
  // The authorization prompts (commands/prompt.h).
  PromptState prompts;

 protected:
  // Only plugin/'s Runtime is made. Its clients carry what commands/ keeps.
  CommandsRuntime() { clientMaker_ = makeCommandClient; }
  ~CommandsRuntime() = default;
};

// REQUIRES: a runtime exists (every runtime is a CommandsRuntime).
inline CommandsRuntime& commandsRuntime() {
  return static_cast<CommandsRuntime&>(netRuntime());
}

}  // namespace quayport

#endif  // QUAYPORT_COMMANDS_RUNTIME_H_
