// One quayctl run on a connection: authorize, ask for framed mode, run the
// commands so that each has run before quayctl reports it, then listen.
// Each step returns an ExitCode (kExitOk to go on).
#ifndef QUAYPORT_TOOLS_QUAYCTL_SESSION_H_
#define QUAYPORT_TOOLS_QUAYCTL_SESSION_H_

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "tools/client/connection.h"
#include "tools/quayctl/command_source.h"
#include "tools/quayctl/options.h"
#include "tools/quayctl/output.h"

namespace quayctl {

class Session {
 public:
  // REQUIRES: all three outlive the session.
  Session(quayclient::Connection& connection, const Options& options,
          Printer& printer)
      : connection_(connection), options_(options), printer_(printer) {}

  int authorize();
  // Asks the plugin's QuayportInfo() and for framed mode, unless
  // --no-framing (then QuayportInfo() only for --plugin-version); framed()
  // tells the answer.
  int negotiate();
  // --plugin-version: prints what QuayportInfo() answered, or says on
  // standard error that the plugin has none (then failed()).
  void printPluginInfo();
  // Runs every command of `source`; a command answered with an error does
  // not stop the others, and failed() tells afterwards. A line of standard
  // input that cannot be sent ends the run (kExitUsage).
  int run(CommandSource& source);
  // Subscribe(NAME) for each of `names`: quayctl's own commands, which
  // print nothing but an error.
  int subscribe(const std::vector<std::string>& names);
  // Prints notifications until --count, a stop request (kExitOk) or the end
  // of the connection (kExitConnection).
  int listen();

  bool framed() const { return framed_; }
  bool failed() const { return failed_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Wait { kText, kTimeout, kLost };
  // What one command came to in read framing.
  struct Answer {
    int code = kExitOk;     // kExitOk once the command is known to have run
    bool answered = false;  // `text` holds its reply
    std::string text;
    bool framing = false;  // the quoted "NUL" came (negotiating)
  };

  // What a second connection tells of the shell while AUTHORIZE waits.
  enum class Shell { kUnknown, kServing, kBusy };

  Wait nextReply(Clock::time_point deadline, std::string* text);
  Wait awaitAuthorization(Clock::time_point deadline, std::string* answer);
  Shell probeShell(Clock::time_point deadline);
  void promptNotice();
  void shellNotice(Shell shell);
  int unanswered();
  Wait refusedOrUndecided(Clock::time_point deadline, bool* refused);
  int runBatch(const std::vector<std::string>& commands);
  int runFramed(const std::vector<std::string>& commands);
  int takeFramedReply(const std::string& command);
  Answer exchange(const std::string& command, bool negotiating);
  bool sendCheck(std::string* expected);
  int report(const std::string& command, const Answer& answer);
  int lost();
  int noReply(const std::string& command);

  quayclient::Connection& connection_;
  const Options& options_;
  Printer& printer_;
  std::deque<std::string> held_;  // notifications that came among replies
  std::string info_;  // QuayportInfo()'s answer, "" when there was none
  bool framed_ = false;
  bool failed_ = false;
  bool promptSeen_ = false;    // a prompt for the name is known to be open
  bool shellNoticed_ = false;  // the line on a busy or silent shell
  bool busySeen_ = false;      // the probe found the shell busy
  bool own_ = false;  // running quayctl's own commands: no reply printed
  long checks_ = 0;
  int retryMs_ = 0;
};

}  // namespace quayctl

#endif  // QUAYPORT_TOOLS_QUAYCTL_SESSION_H_
