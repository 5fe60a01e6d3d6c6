// Arbitrary command texts through the argument parsers: never a crash, a
// read past the text, or a value longer than its field.
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/args.h"

using namespace quayport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A received text is at most 1023 bytes and ends at its first NUL.
  std::string text(reinterpret_cast<const char*>(data),
                   size > 1023 ? 1023 : size);
  text = text.c_str();

  bbInt id(false);
  bbString title(false);
  bbString command(false);
  bbBool flag(true);
  if (parseArguments(text.c_str(), {&id, &title, &command, &flag})) {
    if (std::strlen(title.text) >= bbString::kCapacity) __builtin_trap();
  }
  bbString file(false);
  bbString key(false);
  bbLong position(true);
  parseArguments(text.c_str(), {&file, &key, &position});
  bbString only(true);
  parseArguments(text.c_str(), {&only});
  return 0;
}
