#include "tools/quayctl/options.h"

#include "tools/client/args.h"

namespace quayctl {

const char* const kSubscriptionNames[3] = {"BB_BROADCAST", "BB_RECONFIGURE",
                                           "BB_DESKTOPINFO"};

// The one text of --help; scripts/make-quayctl-docs makes the manual page
// quayctl(1) and the bash completion from it (and from the names above and
// the command table of session.cpp), so keep its layout: a section title
// ends with ":", an option line begins with two blanks and "-", its text
// starts in column 21 and goes on in lines indented as far.
const char kUsage[] =
    "usage: quayctl [OPTIONS] [COMMAND...]\n"
    "\n"
    "Sends each COMMAND to Quayport and prints its reply (the text without "
    "its\n"
    "NUL) on a line of its own; a command that answers nothing on success\n"
    "prints nothing. Every command has run when quayctl exits 0. Quayport's\n"
    "framed mode is used where the plugin has it (the commands go out\n"
    "together, one reply each); otherwise each command is followed by an\n"
    "echo check that tells when it has run. Notifications (texts that\n"
    "begin with @ or [BB_) are never taken for a reply. A line feed or\n"
    "carriage return inside a text is printed as \\n or \\r.\n"
    "\n"
    "options:\n"
    "  -                 the lines of standard input, each sent as soon as it\n"
    "                    is read; blank lines and lines that begin with #\n"
    "                    are skipped\n"
    "  --host H          address of Quayport (default 127.0.0.1)\n"
    "  --port P          port (default 25225)\n"
    "  --name NAME       first send \"AUTHORIZE NAME\" and wait for the "
    "answer\n"
    "                    (the desktop user may be asked)\n"
    "  --authorize-timeout MS\n"
    "                    how long the desktop user may take (default 60000)\n"
    "  --timeout MS      how long to wait for each reply (default 5000, as\n"
    "                    the Python library)\n"
    "  -r, --raw         print a reply in double quotes without them\n"
    "  --listen          after the commands, print every notification that\n"
    "                    arrives, one a line, until Ctrl-C, SIGTERM, --count\n"
    "                    or the server closes (then exit status 2)\n"
    "  --subscribe NAME  with --listen: subscribe to NAME first\n"
    "                    (BB_BROADCAST, BB_RECONFIGURE, BB_DESKTOPINFO, any\n"
    "                    case); repeatable\n"
    "  --count N         with --listen: end after N notifications\n"
    "  --json            print one JSON object a line: {\"command\", "
    "\"reply\",\n"
    "                    \"value\"} or {\"command\", \"error\"} for each "
    "command,\n"
    "                    {\"notification\", \"type\", ...} for each "
    "notification\n"
    "                    (--subscribe prints no line of its own)\n"
    "  -q, --quiet       print no replies or notifications (the exit status\n"
    "                    and errors on standard error still tell)\n"
    "  --no-framing      never ask for framed mode (as older quayctl)\n"
    "  --plugin-version  first print the plugin's version and opt-in "
    "features\n"
    "                    (QuayportInfo(), also asked before framed mode); "
    "exit\n"
    "                    status 5 from a plugin that does not tell them\n"
    "  --version         quayctl's version\n"
    "  -h, --help        this text\n"
    "\n"
    "examples:\n"
    "  quayctl --name myscript 'GetBBVersion()' 'GetDesktopInfo()'\n"
    "  quayctl --name myscript -r 'GetBBVersion()'\n"
    "  quayctl --name myscript --listen --subscribe BB_RECONFIGURE\n"
    "  quayctl --name myscript - < commands.txt\n"
    "\n"
    "exit status:\n"
    "  0  done: every command ran\n"
    "  1  usage error (also a line of standard input that cannot be sent;\n"
    "     the lines before it ran)\n"
    "  2  cannot connect, or the connection was lost or closed by the\n"
    "     server (--listen too)\n"
    "  3  not authorized: the desktop user refused the name (or it was\n"
    "     refused before)\n"
    "  4  no answer in time: the authorization prompt is still open (also\n"
    "     one open for another connection with the same name), the shell\n"
    "     stayed busy, or a command got no reply within --timeout (without\n"
    "     --name, a plugin that requires it answers nothing)\n"
    "  5  a command was answered with an ERROR: text (printed on standard\n"
    "     error; the other commands still ran)\n";

namespace {

// Writes *target only on success. The cast to int loses nothing as long as callers keep min and
// max within int, as the limits 65535 and 3600000 do.
bool takeNumber(quayclient::ArgReader& args, long min, long max, int* target,
                std::string* error) {
  long number = 0;
  if (!args.number(min, max, &number, error)) return false;
  *target = static_cast<int>(number);
  return true;
}

// The flag is set even when noValue() then reports an error, so the options are not to be used
// after a false return.
bool takeFlag(quayclient::ArgReader& args, bool* flag, std::string* error) {
  *flag = true;
  return args.noValue(error);
}

bool takeShort(quayclient::ArgReader& args, Options* options,
               std::string* error) {
  if (args.name() == "h") return takeFlag(args, &options->help, error);
  if (args.name() == "q") return takeFlag(args, &options->quiet, error);
  if (args.name() == "r") return takeFlag(args, &options->raw, error);
  *error = "unknown option " + args.spelled();
  return false;
}

bool takeOption(quayclient::ArgReader& args, Options* options,
                std::string* error) {
  if (args.isShort()) return takeShort(args, options, error);
  const std::string& name = args.name();
  if (name == "host") return args.value(&options->host, error);
  if (name == "port") return takeNumber(args, 1, 65535, &options->port, error);
  if (name == "name") {
    options->authorize = true;
    return args.value(&options->name, error);
  }
  if (name == "timeout") {
    return takeNumber(args, 1, 3600000, &options->timeoutMs, error);
  }
  if (name == "authorize-timeout") {
    return takeNumber(args, 1, 3600000, &options->authorizeTimeoutMs, error);
  }
  if (name == "subscribe") {
    std::string subscription;
    if (!args.value(&subscription, error)) return false;
    options->subscriptions.push_back(subscription);
    return true;
  }
  if (name == "count") return args.number(1, 1L << 30, &options->count, error);
  if (name == "listen") return takeFlag(args, &options->listen, error);
  if (name == "json") return takeFlag(args, &options->json, error);
  if (name == "raw") return takeFlag(args, &options->raw, error);
  if (name == "quiet") return takeFlag(args, &options->quiet, error);
  if (name == "help") return takeFlag(args, &options->help, error);
  if (name == "version") return takeFlag(args, &options->version, error);
  if (name == "plugin-version") {
    return takeFlag(args, &options->pluginVersion, error);
  }
  if (name == "no-framing") {
    options->framing = false;
    return args.noValue(error);
  }
  *error = "unknown option " + args.spelled();
  return false;
}

bool isSubscriptionName(const std::string& name) {
  for (const char* known : kSubscriptionNames) {
    std::string upper = name;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == known) return true;
  }
  return false;
}

// The plugin ignores a name it does not know (read framing) or refuses it
// with "ERROR: bad arguments" (framed): refused here, before connecting, so
// that --listen never waits for notifications that cannot come.
std::string subscriptionProblem(const Options& options) {
  for (const std::string& name : options.subscriptions) {
    if (!isSubscriptionName(name)) {
      return "--subscribe: unknown name '" + name + "' (BB_BROADCAST, " +
             "BB_RECONFIGURE or BB_DESKTOPINFO)";
    }
  }
  return "";
}

bool checkCombinations(const Options& options, std::string* error) {
  *error = subscriptionProblem(options);
  if (!error->empty()) return false;
  if (!options.subscriptions.empty() && !options.listen) {
    *error = "--subscribe needs --listen";
  } else if (options.raw && options.json) {
    *error = "--raw and --json exclude each other";
  } else if (options.count != 0 && !options.listen) {
    *error = "--count needs --listen";
  } else if (options.commands.empty() && !options.listen &&
             !options.authorize && !options.pluginVersion) {
    *error =
        "nothing to do: give a COMMAND, -, --name, --listen or "
        "--plugin-version";
  }
  return error->empty();
}

}  // namespace

// Why `command` cannot be sent, or "" when it can.
std::string commandProblem(const std::string& command) {
  if (command.empty()) return "an empty COMMAND cannot be sent";
  // Matters for standard input, whose lines can contain a NUL; an argv string ends at its first
  // one.
  if (command.find('\0') != std::string::npos) {
    return "a COMMAND cannot hold a NUL";
  }
  if (command.size() > kMaxCommandBytes) {
    return "a COMMAND is at most " + std::to_string(kMaxCommandBytes) +
           " bytes; this one has " + std::to_string(command.size());
  }
  std::string head = command.substr(0, 8);
  // Setting bit 0x20 lowers ASCII capitals and leaves "(" (0x28) as it is, so Framing(1) and
  // FRAMING(1) both give "framing(", exactly the eight characters taken.
  for (char& c : head) c = static_cast<char>(c | 0x20);
  if (head == "framing(") {
    return "Framing(...) is quayctl's own (see --no-framing)";
  }
  return "";
}

std::string seconds(int ms) {
  std::string text = std::to_string(ms / 1000);
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text + " s";
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  quayclient::ArgReader args(argc, argv);
  while (args.next()) {
    if (!args.isOption()) {
      options->commands.push_back(args.word());
    } else if (!takeOption(args, options, error)) {
      return false;
    }
  }
  // Help and version need no valid commands or combinations, so both checks are skipped; an
  // unknown option has already failed in the loop above.
  if (options->help || options->version) return true;
  for (const std::string& command : options->commands) {
    // Only a placeholder; the lines that take its place are checked in readCommands.
    if (command == "-") continue;
    *error = commandProblem(command);
    if (!error->empty()) return false;
  }
  return checkCombinations(*options, error);
}

}  // namespace quayctl
