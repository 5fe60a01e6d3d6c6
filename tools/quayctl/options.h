// quayctl's command line.
#ifndef QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_
#define QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace quayctl {

constexpr int kDefaultPort = 25225;
constexpr int kDefaultTimeoutMs = 1000;
// The desktop user may have to answer a prompt before AUTHORIZE is answered.
constexpr int kDefaultAuthorizeTimeoutMs = 60000;
// The most bytes of one command: the plugin reads no more at once.
constexpr size_t kMaxCommandBytes = 1023;

// The exit statuses, as --help lists them.
enum ExitCode {
  kExitOk = 0,
  kExitUsage = 1,
  kExitConnection = 2,    // cannot connect, or the connection was lost
  kExitRefused = 3,       // NOT AUTHORIZED
  kExitNoAnswer = 4,      // the prompt is still open, or no reply in time
  kExitCommandError = 5,  // a command was answered with an ERROR: text
};

struct Options {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;
  bool authorize = false;  // --name given
  std::string name;
  int timeoutMs = kDefaultTimeoutMs;
  int authorizeTimeoutMs = kDefaultAuthorizeTimeoutMs;
  bool framing = true;  // false: --no-framing
  bool listen = false;
  long count = 0;  // --count: notifications before --listen ends; 0: no end
  bool quiet = false;
  bool json = false;
  std::vector<std::string> subscriptions;
  // In order; "-" stands for the lines of standard input.
  std::vector<std::string> commands;
  bool help = false;
  bool version = false;
};

// Fills *options from argv. False with *error set on a usage error.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

// Replaces each "-" of options->commands by the lines of `input` (one command
// a line, a CR before the LF dropped, empty lines skipped). False with
// *error set when a line cannot be sent.
bool readCommands(std::FILE* input, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace quayctl

#endif  // QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_
