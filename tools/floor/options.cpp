#include "tools/floor/options.h"

#include <cstring>

#include "tools/client/args.h"
#include "tools/client/connection.h"

namespace quayfloor {

const char kUsage[] =
    "usage: quayfloor [--host H] [--port P] [--backlog N] [--reply TEXT]\n"
    "                 [--time-limit S]\n"
    "\n"
    "A minimal single-threaded server on loopback: the floor against which\n"
    "`make bench` measures the host with Quayport. On Linux it waits on one\n"
    "epoll set; on Windows (quayfloor.exe) it takes the sockets' messages on\n"
    "one window, as the plugin does.\n"
    "Each readable connection gets one recv and one send of REPLY and its "
    "NUL;\n"
    "a text beginning with '@' is sent (with its NUL) to every other\n"
    "connection instead. After a read beginning with \"Framing(\" (answered\n"
    "once) a connection is framed: each read gets one send of one REPLY per\n"
    "NUL it holds. Prints \"quayfloor: listening on H:P\" when ready.\n"
    "\n"
    "  --host H          loopback address to listen on (default 127.0.0.1)\n"
    "  --port P          port, 0 for any free one (default 0)\n"
    "  --backlog N       listen backlog (default 10, as the plugin's)\n"
    "  --reply TEXT      the reply (default the stand-in host's answer to\n"
    "                    GetBBVersion(): \"bbLean 1.17.1 (quayhost)\" quoted)\n"
    "  --time-limit S    exit by itself after S seconds (default 900)\n"
    "  --help            this text\n"
    "\n"
    "SIGINT or SIGTERM (on Windows Ctrl-C, Ctrl-Break or closing the\n"
    "console) stop it. exit status: 0 done, 1 usage error, 2 cannot listen\n";

namespace {

bool takeOption(quayclient::ArgReader& args, Options* options,
                std::string* error) {
  const std::string& name = args.name();
  if (name == "host") return args.value(&options->host, error);
  if (name == "port") return args.number(0, 65535, &options->port, error);
  if (name == "backlog") return args.number(1, 65535, &options->backlog, error);
  if (name == "reply") return args.value(&options->reply, error);
  if (name == "time-limit") {
    return args.number(1, 86400, &options->timeLimitS, error);
  }
  if (name == "help") return (options->help = true, args.noValue(error));
  *error = "unknown option " + args.spelled();
  return false;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  auto take = [options](quayclient::ArgReader& args, std::string* error) {
    return takeOption(args, options, error);
  };
  if (!quayclient::takeAllOptions(argc, argv, take, error)) return false;
  if (!options->help && !quayclient::isLoopbackHost(options->host)) {
    *error = "'" + options->host + "' is not a loopback address";
    return false;
  }
  return true;
}

bool startsFraming(const char* bytes, long received) {
  size_t nameLength = sizeof kFramingName - 1;
  return received >= static_cast<long>(nameLength) &&
         std::strncmp(bytes, kFramingName, nameLength) == 0;
}

}  // namespace quayfloor
