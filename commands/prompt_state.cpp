#include "commands/prompt_state.h"

#include "commands/runtime.h"

namespace quayport {

PromptState& promptState() { return commandsRuntime().prompts; }

}  // namespace quayport
