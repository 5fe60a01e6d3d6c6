#include "tools/quayctl/options.h"

#include "tools/client/args.h"

namespace quayctl {

const char kUsage[] =
    "usage: quayctl [OPTIONS] [COMMAND...]\n"
    "\n"
    "Sends each COMMAND to Quayport as one text and prints its reply (the\n"
    "NUL-terminated text, without the NUL) on a line of its own. A command\n"
    "that gets no reply within the timeout answers nothing; the next command\n"
    "is sent only after that, so that each command arrives as one read.\n"
    "\n"
    "  --host H          address of Quayport (default 127.0.0.1)\n"
    "  --port P          port (default 25225)\n"
    "  --name NAME       first send \"AUTHORIZE NAME\" and wait for the "
    "answer\n"
    "                    (the desktop user may be asked; waits up to 60 s)\n"
    "  --timeout MS      how long to wait for each reply (default 1000)\n"
    "  --listen          after the commands, print every text that arrives,\n"
    "                    one a line, until Ctrl-C, SIGTERM or the server "
    "closes\n"
    "  --subscribe NAME  with --listen: send Subscribe(\"NAME\") first\n"
    "                    (BB_BROADCAST, BB_RECONFIGURE, BB_DESKTOPINFO); "
    "repeatable\n"
    "  --help            this text\n"
    "\n"
    "examples:\n"
    "  quayctl --name myscript 'GetBBVersion()' 'GetDesktopInfo()'\n"
    "  quayctl --name myscript --listen --subscribe BB_RECONFIGURE\n"
    "\n"
    "exit status: 0 done, 1 usage error, 2 cannot connect or connection lost,\n"
    "3 not authorized\n";

namespace {

bool takeOption(quayclient::ArgReader& args, Options* options,
                std::string* error) {
  const std::string& name = args.name();
  long number = 0;
  if (name == "host") return args.value(&options->host, error);
  if (name == "port") {
    if (!args.number(1, 65535, &number, error)) return false;
    options->port = static_cast<int>(number);
    return true;
  }
  if (name == "name") {
    options->authorize = true;
    return args.value(&options->name, error);
  }
  if (name == "timeout") {
    if (!args.number(1, 3600000, &number, error)) return false;
    options->timeoutMs = static_cast<int>(number);
    return true;
  }
  if (name == "subscribe") {
    std::string subscription;
    if (!args.value(&subscription, error)) return false;
    options->subscriptions.push_back(subscription);
    return true;
  }
  if (name == "listen") return (options->listen = true, args.noValue(error));
  if (name == "help") return (options->help = true, args.noValue(error));
  *error = "unknown option --" + name;
  return false;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  quayclient::ArgReader args(argc, argv);
  while (args.next()) {
    if (!args.isOption()) {
      options->commands.push_back(args.word());
    } else if (!takeOption(args, options, error)) {
      return false;
    }
  }
  if (options->help) return true;
  if (!options->subscriptions.empty() && !options->listen) {
    *error = "--subscribe needs --listen";
    return false;
  }
  for (const std::string& command : options->commands) {
    if (command.empty()) {
      *error = "an empty COMMAND cannot be sent";
      return false;
    }
  }
  if (options->commands.empty() && !options->listen && !options->authorize) {
    *error = "nothing to do: give a COMMAND, --name or --listen";
    return false;
  }
  return true;
}

}  // namespace quayctl
