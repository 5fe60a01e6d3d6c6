// quayctl's command line.
#ifndef QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_
#define QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_

#include <string>
#include <vector>

namespace quayctl {

constexpr int kDefaultPort = 25225;
constexpr int kDefaultTimeoutMs = 1000;

struct Options {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;
  bool authorize = false;  // --name given
  std::string name;
  int timeoutMs = kDefaultTimeoutMs;
  bool listen = false;
  std::vector<std::string> subscriptions;
  std::vector<std::string> commands;
  bool help = false;
};

// Fills *options from argv. False with *error set on a usage error.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace quayctl

#endif  // QUAYPORT_TOOLS_QUAYCTL_OPTIONS_H_
