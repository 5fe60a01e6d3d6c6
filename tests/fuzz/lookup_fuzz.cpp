// Arbitrary texts through the command lookup and the authorization key: the
// lookup finds a name exactly when the text begins with it.
#include <cstdint>
#include <string>

#include "base/text.h"
#include "commands/auth.h"
#include "commands/dispatch.h"

using namespace quayport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data),
                   size > 1023 ? 1023 : size);
  text = text.c_str();

  const PrefixEntry<CommandHandler>* found = findCommand(text.c_str());
  const PrefixEntry<CommandHandler>* expected = nullptr;
  for (const PrefixEntry<CommandHandler>& entry : allCommands()) {
    if (startsWithIgnoreCase(text.c_str(), entry.name)) expected = &entry;
  }
  if (found != expected) __builtin_trap();

  std::string key = authKey(text.c_str());
  if (key.find(':') != key.size() - 1) __builtin_trap();
  return 0;
}
