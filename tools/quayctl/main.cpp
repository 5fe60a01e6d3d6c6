// quayctl: a command-line client for Quayport. See kUsage. The same source
// builds quayctl on Linux and quayctl.exe on Windows.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/client/connection.h"
#include "tools/client/system.h"
#include "tools/quayctl/options.h"

namespace quayctl {
namespace {

enum ExitCode {
  kExitOk = 0,
  kExitUsage = 1,
  kExitConnection = 2,
  kExitRefused = 3
};

constexpr int kConnectTimeoutMs = 5000;
// The desktop user may have to answer a prompt before AUTHORIZE is answered.
constexpr int kAuthorizeTimeoutMs = 60000;
// Texts that answer nothing (Subscribe) are kept apart by this pause, so that
// each arrives as a read of its own.
constexpr int kCommandPauseMs = 50;
// How often --listen looks at the stop flag.
constexpr int kListenSliceMs = 200;

// Prints a text without its NUL, on a line of its own.
void printText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size() - 1, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int lost(const Options& options) {
  std::fprintf(stderr, "quayctl: connection to %s:%d lost\n",
               options.host.c_str(), options.port);
  return kExitConnection;
}

int authorize(quayclient::Connection& connection, const Options& options) {
  if (!connection.send("AUTHORIZE " + options.name)) return lost(options);
  std::string answer;
  auto status = connection.readText(kAuthorizeTimeoutMs, &answer);
  if (status == quayclient::ReadStatus::kTimeout) {
    std::fprintf(stderr, "quayctl: no answer to AUTHORIZE within %d s\n",
                 kAuthorizeTimeoutMs / 1000);
    return kExitRefused;
  }
  if (status != quayclient::ReadStatus::kText) return lost(options);
  if (answer != std::string("AUTHORIZED", sizeof "AUTHORIZED")) {
    answer.pop_back();
    std::fprintf(stderr, "quayctl: not authorized as '%s' (answer: %s)\n",
                 options.name.c_str(), answer.c_str());
    return kExitRefused;
  }
  return kExitOk;
}

int runCommands(quayclient::Connection& connection, const Options& options) {
  for (const std::string& command : options.commands) {
    if (!connection.send(command)) return lost(options);
    std::string reply;
    auto status = connection.readText(options.timeoutMs, &reply);
    if (status == quayclient::ReadStatus::kText) {
      printText(reply);
    } else if (status != quayclient::ReadStatus::kTimeout) {
      return lost(options);
    }
  }
  return kExitOk;
}

std::string quoted(const std::string& name) {
  char quote = name.find('"') == std::string::npos ? '"' : '\'';
  return quote + name + quote;
}

int listen(quayclient::Connection& connection, const Options& options) {
  for (const std::string& name : options.subscriptions) {
    if (!connection.send("Subscribe(" + quoted(name) + ")")) {
      return lost(options);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kCommandPauseMs));
  }
  std::fprintf(stderr, "quayctl: listening on %s:%d\n", options.host.c_str(),
               options.port);
  while (!quayclient::sys::stopRequested()) {
    std::string text;
    auto status = connection.readText(kListenSliceMs, &text);
    if (status == quayclient::ReadStatus::kText) {
      printText(text);
    } else if (status == quayclient::ReadStatus::kClosed) {
      std::fprintf(stderr, "quayctl: the server closed the connection\n");
      return kExitOk;
    } else if (status == quayclient::ReadStatus::kError) {
      return lost(options);
    }
  }
  return kExitOk;
}

int run(int argc, char** argv) {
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
  quayclient::sys::watchStopRequests();
  quayclient::sys::binaryStdout();
  auto connection = quayclient::Connection::open(options.host, options.port,
                                                 kConnectTimeoutMs, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "quayctl: cannot connect to %s:%d: %s\n",
                 options.host.c_str(), options.port, error.c_str());
    return kExitConnection;
  }
  int code = options.authorize ? authorize(*connection, options) : kExitOk;
  if (code == kExitOk) code = runCommands(*connection, options);
  if (code == kExitOk && options.listen) code = listen(*connection, options);
  return code;
}

}  // namespace
}  // namespace quayctl

int main(int argc, char** argv) { return quayctl::run(argc, argv); }
