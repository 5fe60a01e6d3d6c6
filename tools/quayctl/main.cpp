// quayctl: a command-line client for Quayport. See kUsage. The same source
// builds quayctl on Linux and quayctl.exe on Windows.
#include <cstdio>
#include <string>

#include "tools/client/connection.h"
#include "tools/client/system.h"
#include "tools/quayctl/command_source.h"
#include "tools/quayctl/options.h"
#include "tools/quayctl/output.h"
#include "tools/quayctl/session.h"

namespace quayctl {
namespace {

int converse(quayclient::Connection& connection, const Options& options) {
  Printer printer(options);
  Session session(connection, options, printer);
  CommandSource source(options.commands, stdin);
  bool sends = !options.commands.empty() || !options.subscriptions.empty() ||
               options.pluginVersion;
  int code = options.authorize ? session.authorize() : kExitOk;
  if (code == kExitOk && sends) code = session.negotiate();
  if (code == kExitOk && options.pluginVersion) session.printPluginInfo();
  if (code == kExitOk) code = session.run(source);
  if (code == kExitOk && !options.subscriptions.empty()) {
    code = session.subscribe(options.subscriptions);
  }
  if (code == kExitOk && options.listen) code = session.listen();
  if (code == kExitOk && session.failed()) code = kExitCommandError;
  return code;
}

int run(int argc, char** argv) {
  quayclient::sys::binaryStdout();
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "quayctl: %s (try --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("quayctl %s\n", QUAYPORT_VERSION);
    return kExitOk;
  }
  quayclient::sys::watchStopRequests();
  auto connection = quayclient::Connection::open(options.host, options.port,
                                                 options.timeoutMs, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "quayctl: cannot connect to %s:%d: %s\n",
                 options.host.c_str(), options.port, error.c_str());
    return kExitConnection;
  }
  return converse(*connection, options);
}

}  // namespace
}  // namespace quayctl

int main(int argc, char** argv) { return quayctl::run(argc, argv); }
