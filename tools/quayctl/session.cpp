#include "tools/quayctl/session.h"

#include <algorithm>
#include <cstdio>

#include "tools/client/system.h"

namespace quayctl {
namespace {

using Clock = std::chrono::steady_clock;

// Commands of one write in framed mode, at most, before their replies are
// read: enough to fill a write, few enough that replies never pile up.
constexpr size_t kInFlight = 64;
// From a command to its echo check: a check sent at once would mostly reach
// the plugin in the same read as the command.
constexpr int kFirstCheckMs = 3;
// Before the first fresh echo check, doubled for each further one up to the
// last: a check that reached the plugin in one read with the command (the
// shell was busy) was cut off by the command's NUL and never answers.
constexpr int kFirstRetryMs = 20;
constexpr int kLastRetryMs = 250;
// When quayctl looks at what a slow AUTHORIZE waits for.
constexpr int kPromptNoticeMs = 300;
// The longest wait for the probe of the shell (probeShell) to connect and
// for its answer.
constexpr int kProbeMs = 1000;
// After the probe found the shell serving: how much longer this client's own
// answer may take before a prompt is taken to be open (the shell may just
// have woken up, and the two connections' texts need not run in order).
constexpr int kGraceMs = 200;
// After the probe found the shell busy or could not tell: before it asks
// again.
constexpr int kReprobeMs = 1000;
// The echo check after an early NOT AUTHORIZED, at most: a refused client
// answers it at once.
constexpr int kRefusalCheckMs = 1000;
// How often --listen looks at the stop flag.
constexpr int kListenSliceMs = 200;

// The echo check: a read whose default is the token, of a settings file that
// cannot exist (the name is not valid on Windows, and its folder is not there
// anywhere else).
constexpr char kCheckPrefix[] = "\"quayctl-echo-";
constexpr char kCheckFile[] = "|quayport echo|/no such file";

const char kFramingRequest[] = "Framing(\"NUL\")";
const char kInfoRequest[] = "QuayportInfo()";
const char kFramingAnswer[] = "\"NUL\"";
const char kNotAuthorized[] = "NOT AUTHORIZED";

// The commands of the plugin by name (matched as a prefix, letter case
// ignored) and whether they reply on success in read framing. Used to tell,
// without framed mode, a command that answered nothing because it is
// unknown or its arguments do not parse.
struct Known {
  const char* name;
  bool replies;
};
constexpr Known kKnown[] = {
    {"AUTHORIZE ", true},
    {"GetBBVersion(", true},
    {"GetBBWnd(", true},
    {"GetOSInfo(", true},
    {"GetDesktopInfo(", true},
    {"stylePath(", true},
    {"@", false},
    {"ReadBool(", true},
    {"ReadInt(", true},
    {"ReadString(", true},
    {"ReadColor(", true},
    {"ReadValue(", true},
    {"WriteBool(", false},
    {"WriteInt(", false},
    {"WriteString(", false},
    {"WriteColor(", false},
    {"MakeMenu(", true},
    {"MakeNamedMenu(", true},
    {"MakeSubMenu(", false},
    {"MakeMenuNOP(", false},
    {"MakeMenuItem(", false},
    {"MakeMenuItemInt(", false},
    {"MakeMenuItemString(", false},
    {"ShowMenu(", false},
    {"DelMenu(", false},
    {"Subscribe(", false},
    {"Unsubscribe(", false},
};

const Known* known(const std::string& command) {
  for (const Known& entry : kKnown) {
    std::string name = entry.name;
    if (command.size() < name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = (command[i] | 0x20) == (name[i] | 0x20);
    }
    if (same) return &entry;
  }
  return nullptr;
}

// The bytes of `command`: ended by a NUL where it fits one read of the
// plugin, so that a check that joins it in one read is cut off instead of
// joining the text; a text of the full 1023 bytes fills a read alone.
std::string wire(const std::string& command) {
  return command.size() < kMaxCommandBytes ? command + '\0' : command;
}

// Rounded up, so that a wait shorter than a millisecond still waits.
int msLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())
          .count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Session::Wait Session::nextReply(Clock::time_point deadline,
                                 std::string* text) {
  for (;;) {
    auto status = connection_.readText(msLeft(deadline), text);
    if (status == quayclient::ReadStatus::kTimeout) return Wait::kTimeout;
    if (status != quayclient::ReadStatus::kText) return Wait::kLost;
    text->pop_back();  // the NUL
    if (!isNotification(*text)) return Wait::kText;
    if (options_.listen) held_.push_back(*text);
  }
}

int Session::lost() {
  std::fprintf(stderr, "quayctl: connection to %s:%d lost\n",
               options_.host.c_str(), options_.port);
  return kExitConnection;
}

int Session::noReply(const std::string& command) {
  std::fprintf(stderr, "quayctl: no reply to %s within %d ms%s\n",
               oneLine(command).c_str(), options_.timeoutMs,
               options_.authorize
                   ? ""
                   : " (a plugin that requires a name answers nothing "
                     "before it: --name NAME)");
  return kExitNoAnswer;
}

void Session::promptNotice() {
  if (promptSeen_) return;
  promptSeen_ = true;
  std::fprintf(stderr,
               "quayctl: waiting for the desktop user to allow '%s' (up to "
               "%s)\n",
               options_.name.c_str(),
               seconds(options_.authorizeTimeoutMs).c_str());
}

void Session::shellNotice(Shell shell) {
  if (shellNoticed_ || promptSeen_) return;
  shellNoticed_ = true;
  std::fprintf(
      stderr,
      "quayctl: waiting for the shell to answer for '%s'%s (up to %s)\n",
      options_.name.c_str(), shell == Shell::kBusy ? ": it is busy" : "",
      seconds(options_.authorizeTimeoutMs).c_str());
}

// A prompt for this client keeps its AUTHORIZE unanswered, and so does a
// shell whose thread is busy: only the shell's other connections tell the
// two apart. While a prompt is open the plugin still serves them (the
// message box runs a message loop), and it answers "AUTHORIZE Unidentified"
// at once, with NOT AUTHORIZED, opening no prompt and storing nothing. So
// a second connection that gets that answer finds the shell serving.
Session::Shell Session::probeShell(Clock::time_point deadline) {
  int left = std::min(msLeft(deadline), kProbeMs);
  std::string error, text;
  auto probe =
      quayclient::Connection::open(options_.host, options_.port, left, &error);
  if (probe == nullptr || !probe->send(wire("AUTHORIZE Unidentified"))) {
    return Shell::kUnknown;
  }
  auto status = probe->readText(std::min(msLeft(deadline), kProbeMs), &text);
  if (status == quayclient::ReadStatus::kText) return Shell::kServing;
  return status == quayclient::ReadStatus::kTimeout ? Shell::kBusy
                                                    : Shell::kUnknown;
}

// The answer to AUTHORIZE, telling on standard error what it waits for
// once it is slow to come: a prompt only when the shell is known to serve
// other connections meanwhile (and a moment later still has not answered
// this one), else the shell, asked again now and then.
Session::Wait Session::awaitAuthorization(Clock::time_point deadline,
                                          std::string* answer) {
  auto first = Clock::now() + std::chrono::milliseconds(kPromptNoticeMs);
  Wait wait = nextReply(std::min(deadline, first), answer);
  while (wait == Wait::kTimeout && Clock::now() < deadline) {
    if (promptSeen_) return nextReply(deadline, answer);
    Shell shell = probeShell(deadline);
    if (shell == Shell::kServing) {
      auto grace = Clock::now() + std::chrono::milliseconds(kGraceMs);
      wait = nextReply(std::min(deadline, grace), answer);
      if (wait == Wait::kTimeout) promptNotice();
      continue;
    }
    // The probe waited for its answer in vain: the shell was busy then.
    if (shell == Shell::kBusy) busySeen_ = true;
    shellNotice(shell);
    auto again = Clock::now() + std::chrono::milliseconds(kReprobeMs);
    wait = nextReply(std::min(deadline, again), answer);
  }
  return wait;
}

// NOT AUTHORIZED answers AUTHORIZE both for a refused name and while the
// name's prompt is open for another connection (or too many are open); only
// a refused client answers it to any other text too. So an echo check
// tells the two apart: refused when it is answered, else still undecided.
Session::Wait Session::refusedOrUndecided(Clock::time_point deadline,
                                          bool* refused) {
  std::string expected, text;
  if (!sendCheck(&expected)) return Wait::kLost;
  auto wait = std::min(
      deadline, Clock::now() + std::chrono::milliseconds(std::min(
                                   options_.timeoutMs, kRefusalCheckMs)));
  Wait got = nextReply(wait, &text);
  *refused = got == Wait::kText && text == kNotAuthorized;
  return got;
}

int Session::unanswered() {
  const char* name = options_.name.c_str();
  std::string limit = seconds(options_.authorizeTimeoutMs);
  if (promptSeen_) {
    std::fprintf(stderr,
                 "quayctl: the desktop user has not answered for '%s' "
                 "within %s (the prompt is still open)\n",
                 name, limit.c_str());
  } else {
    std::fprintf(stderr,
                 "quayctl: the shell has not answered AUTHORIZE for '%s' "
                 "within %s%s\n",
                 name, limit.c_str(), busySeen_ ? " (it was busy)" : "");
  }
  return kExitNoAnswer;
}

int Session::authorize() {
  const std::string& name = options_.name;
  auto deadline =
      Clock::now() + std::chrono::milliseconds(options_.authorizeTimeoutMs);
  for (;;) {
    if (!connection_.send(wire("AUTHORIZE " + name))) return lost();
    std::string answer;
    Wait wait = awaitAuthorization(deadline, &answer);
    if (wait == Wait::kLost) return lost();
    if (wait == Wait::kText && answer == "AUTHORIZED") return kExitOk;
    // The plugin never lets the name Unidentified in, nor refuses it.
    bool refused = wait == Wait::kText && name == "Unidentified";
    if (wait == Wait::kText && !refused) {
      wait = refusedOrUndecided(deadline, &refused);
    }
    if (wait == Wait::kLost) return lost();
    if (refused || wait == Wait::kText) {
      std::fprintf(stderr, "quayctl: not authorized as '%s' (answer: %s)\n",
                   name.c_str(), oneLine(answer).c_str());
      return kExitRefused;
    }
    if (Clock::now() >= deadline) return unanswered();
    // Answered at once, yet undecided: the name's prompt is open for
    // another connection. Ask again (each AUTHORIZE is answered).
    promptNotice();
  }
}

bool Session::sendCheck(std::string* expected) {
  std::string token = "quayctl-echo-" + std::to_string(++checks_);
  *expected = "\"" + token + "\"";
  return connection_.send(wire(std::string("ReadString(\"") + kCheckFile +
                               "\", \"echo:\", \"" + token + "\")"));
}

// Sends `command`, then an echo check, and waits for the check's latest
// token: the plugin handles texts in order, so the command has run then,
// and nothing of this client is on its way any more. A text that comes
// before the token is the command's answer; earlier tokens are dropped.
Session::Answer Session::exchange(const std::string& command,
                                  bool negotiating) {
  Answer answer;
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
  std::string expected;  // "" until the first check is sent
  retryMs_ = kFirstCheckMs;
  if (!connection_.send(wire(command))) {
    answer.code = lost();
    return answer;
  }
  auto nextCheck = Clock::now() + std::chrono::milliseconds(retryMs_);
  for (;;) {
    std::string text;
    Wait wait = nextReply(std::min(deadline, nextCheck), &text);
    if (wait == Wait::kLost) {
      answer.code = lost();
      return answer;
    }
    if (wait == Wait::kText) {
      if (!expected.empty() && text == expected) return answer;
      if (text.compare(0, sizeof kCheckPrefix - 1, kCheckPrefix) == 0) continue;
      if (negotiating && text == kFramingAnswer) {
        answer.framing = true;
      } else if (!answer.answered) {
        answer.answered = true;
        answer.text = text;
        if (text == kNotAuthorized) return answer;  // so is every check
      }
      continue;
    }
    if (Clock::now() >= deadline) {
      answer.code = noReply(command);
      return answer;
    }
    retryMs_ =
        expected.empty() ? kFirstRetryMs : std::min(retryMs_ * 2, kLastRetryMs);
    nextCheck = Clock::now() + std::chrono::milliseconds(retryMs_);
    if (!sendCheck(&expected)) {
      answer.code = lost();
      return answer;
    }
  }
}

// QuayportInfo() first (with its echo check, so that a plugin without it
// costs no guess): a plugin that answers it says whether it has framed
// mode, and one that does not is asked Framing("NUL") with the check.
int Session::negotiate() {
  if (!options_.framing && !options_.pluginVersion) return kExitOk;
  Answer info = exchange(kInfoRequest, false);
  if (info.code != kExitOk) return info.code;
  if (info.answered && info.text == kNotAuthorized) {
    std::fprintf(stderr, "quayctl: the plugin answered NOT AUTHORIZED\n");
    return kExitRefused;
  }
  if (info.answered && isPluginInfo(info.text)) info_ = info.text;
  if (!options_.framing) return kExitOk;
  if (!info_.empty() && !hasFeature(info_, "Framing")) return kExitOk;
  Answer answer = exchange(kFramingRequest, true);
  if (answer.code != kExitOk) return answer.code;
  if (answer.answered && answer.text == kNotAuthorized) {
    std::fprintf(stderr, "quayctl: the plugin answered NOT AUTHORIZED\n");
    return kExitRefused;
  }
  framed_ = answer.framing;
  return kExitOk;
}

void Session::printPluginInfo() {
  if (info_.empty()) {
    failed_ = true;
    std::fprintf(stderr,
                 "quayctl: the plugin does not tell its version (it has no "
                 "QuayportInfo())\n");
    return;
  }
  printer_.pluginInfo(info_);
}

int Session::report(const std::string& command, const Answer& answer) {
  if (answer.code != kExitOk) return answer.code;
  if (answer.answered && answer.text == kNotAuthorized) {
    printer_.error(command, answer.text);
    return kExitRefused;
  }
  const Known* entry = known(command);
  std::string error;
  if (answer.answered && answer.text.compare(0, 7, "ERROR: ") == 0) {
    error = answer.text;
  } else if (entry == nullptr) {
    error = "ERROR: unknown command";
  } else if (!answer.answered && entry->replies) {
    error = "ERROR: bad arguments";
  }
  if (!error.empty()) {
    failed_ = true;
    printer_.error(command, error);
  } else if (own_) {
    return kExitOk;
  } else if (answer.answered) {
    printer_.reply(command, answer.text);
  } else {
    printer_.done(command);
  }
  return kExitOk;
}

int Session::takeFramedReply(const std::string& command) {
  std::string text;
  auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
  Wait wait = nextReply(deadline, &text);
  if (wait == Wait::kLost) return lost();
  if (wait == Wait::kTimeout) return noReply(command);
  if (text == kNotAuthorized) {
    printer_.error(command, text);
    return kExitRefused;
  }
  if (text.compare(0, 7, "ERROR: ") == 0) {
    failed_ = true;
    printer_.error(command, text);
  } else if (own_) {
    return kExitOk;
  } else if (text == "OK") {
    printer_.done(command);
  } else {
    printer_.reply(command, text);
  }
  return kExitOk;
}

// Pipelined: up to kInFlight commands go out in one write, and each reply
// read makes room for the next.
int Session::runFramed(const std::vector<std::string>& commands) {
  size_t sent = 0;
  for (size_t answered = 0; answered < commands.size(); ++answered) {
    if (sent == answered) {
      std::string batch;
      for (; sent < commands.size() && sent < answered + kInFlight; ++sent) {
        batch += commands[sent] + '\0';
      }
      if (!connection_.send(batch)) return lost();
    }
    int code = takeFramedReply(commands[answered]);
    if (code != kExitOk) return code;
  }
  return kExitOk;
}

int Session::runBatch(const std::vector<std::string>& commands) {
  if (framed_) return runFramed(commands);
  for (const std::string& command : commands) {
    int code = report(command, exchange(command, false));
    if (code != kExitOk) return code;
  }
  return kExitOk;
}

// Framed, the commands that wait for no input go out together (up to
// kInFlight); a line of standard input goes out alone, as soon as it is read.
int Session::run(CommandSource& source) {
  for (;;) {
    std::vector<std::string> batch;
    std::string command, error;
    CommandSource::Next next;
    do {
      next = source.next(&command, &error);
      if (next == CommandSource::Next::kCommand) batch.push_back(command);
    } while (next == CommandSource::Next::kCommand && framed_ &&
             batch.size() < kInFlight && source.ready());
    int code = batch.empty() ? kExitOk : runBatch(batch);
    if (code != kExitOk) return code;
    if (next == CommandSource::Next::kBadLine) {
      std::fprintf(stderr, "quayctl: %s\n", error.c_str());
      return kExitUsage;
    }
    if (next == CommandSource::Next::kEnd) return kExitOk;
  }
}

int Session::subscribe(const std::vector<std::string>& names) {
  std::vector<std::string> commands;
  for (const std::string& name : names) {
    commands.push_back("Subscribe(\"" + name + "\")");
  }
  own_ = true;
  int code = runBatch(commands);
  own_ = false;
  return code;
}

int Session::listen() {
  std::fprintf(stderr, "quayctl: listening on %s:%d\n", options_.host.c_str(),
               options_.port);
  auto enough = [this] {
    return options_.count != 0 && printer_.notifications() >= options_.count;
  };
  for (; !held_.empty() && !enough(); held_.pop_front()) {
    printer_.notification(held_.front());
  }
  while (!enough() && !quayclient::sys::stopRequested()) {
    std::string text;
    auto status = connection_.readText(kListenSliceMs, &text);
    if (status == quayclient::ReadStatus::kText) {
      text.pop_back();
      printer_.notification(text);
    } else if (status == quayclient::ReadStatus::kClosed) {
      std::fprintf(stderr, "quayctl: the server closed the connection\n");
      return kExitConnection;
    } else if (status == quayclient::ReadStatus::kError) {
      return lost();
    }
  }
  return kExitOk;
}

}  // namespace quayctl
