// quayctl's command line.
#ifndef QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_
#define QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quayctl {

constexpr int kDefaultPort = 25225;
// Each reply, and the connection: the same 5 s as the Python library's
// DEFAULT_TIMEOUT, so that both clients give a busy shell the same time.
constexpr int kDefaultTimeoutMs = 5000;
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
  bool raw = false;  // -r: a reply in double quotes printed without them
  std::vector<std::string> subscriptions;
  // In order; "-" stands for the lines of standard input.
  std::vector<std::string> commands;
  bool help = false;
  bool version = false;
  bool pluginVersion = false;  // --plugin-version
};

// Fills *options from argv. False with *error set on a usage error.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

// Why `command` cannot be sent, or "" when it can.
std::string commandProblem(const std::string& command);

// `ms` as seconds for a message: "1.5 s", "60 s".
std::string seconds(int ms);

// The names --subscribe takes (any letter case), as the plugin knows them.
extern const char* const kSubscriptionNames[3];

extern const char kUsage[];

}  // namespace quayctl

#endif  // QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_
