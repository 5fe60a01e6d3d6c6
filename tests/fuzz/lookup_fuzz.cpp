// Arbitrary texts through the command lookup and the authorization key: the
// lookup finds a name exactly when the text begins with it.
#include <cstdint>
#include <string>

#include "net/auth.h"
#include "plugin/text_util.h"
#include "protocol/command_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = (registerCommands(), true);
  (void)registered;
  std::string text(reinterpret_cast<const char*>(data), size > 1023 ? 1023 : size);
  text = text.c_str();

  CommandHandler found = lookupPrefix(commandTable, text.c_str());
  CommandHandler expected = nullptr;
  for (const auto& entry : commandTable) {
    if (startsWithIgnoreCase(text.c_str(), entry.first)) expected = entry.second;
  }
  if (found != expected) __builtin_trap();

  std::string key = authKey(text.c_str());
  if (key.find(':') != key.size() - 1) __builtin_trap();
  return 0;
}
