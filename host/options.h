// The command line of quayhost.
#ifndef QUAYPORT_HOST_OPTIONS_H_
#define QUAYPORT_HOST_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quayhost {

inline constexpr char kDefaultVersionText[] = "bbLean 1.17.1 (quayhost)";

enum class PromptPolicy { kYes, kNo, kAsk };

struct ControlAddress {
  std::string host;      // dotted form, 127.x.y.z
  uint32_t address = 0;  // host byte order
  uint16_t port = 0;     // 0: any free port
};

struct Options {
  bool help = false;
  std::string pluginPath;  // empty: the module beside the executable
  std::string versionText = kDefaultVersionText;
  std::optional<PromptPolicy> prompt;  // unset: ask with a console, else no
  std::optional<std::vector<std::string>> desktops;
  std::optional<ControlAddress> control;
  bool noConsole = false;
  std::string callLogPath;  // empty: the log stays in memory only
  // What the plugin's clock reads when the host starts (unset: the system's
  // GetTickCount), to run its deadlines across the 2^32 ms wrap.
  std::optional<uint32_t> tickStart;
};

// Accepts "--flag VALUE" and "--flag=VALUE". False with a message in `error`.
bool parseOptions(const std::vector<std::string>& arguments, Options* options,
                  std::string* error);

// HOST:PORT with HOST 127.x.y.z or localhost and PORT 0 to 65535.
bool parseControlAddress(const std::string& text, ControlAddress* address,
                         std::string* error);

const char* usageText();

}  // namespace quayhost

#endif  // QUAYPORT_HOST_OPTIONS_H_
