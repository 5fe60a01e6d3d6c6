/*
 * Turns the argument list into an Options value and holds the usage text. parseOptions walks the
 * arguments, pairs each flag that needs one with its value, and hands the pair to applyValue,
 * which checks and stores it. The number, address and prompt parsers write their output only on
 * success and leave the error message to their caller. Parsing ends at the first error, and
 * options stored before it stay set.
 */
#include "host/options.h"

#include "host/desktops.h"

namespace quayhost {
namespace {

// A decimal number of at most `maximum`, digits only.
bool parseBounded(const std::string& text, uint32_t maximum, uint32_t* value) {
  // Ten characters are enough for 4294967295 and keep the 64-bit sum from overflowing, since it
  // can reach 9999999999 at most.
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  // The comparison is made in 64 bits, before the cast: 4294967296 would otherwise narrow to 0 and
  // pass.
  if (number > maximum) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool parseDottedQuad(const std::string& text, uint32_t* address) {
  uint32_t result = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    // The first three parts end at a dot and the last takes all the rest, so 1.2.3.4.5 leaves
    // "4.5", which parseBounded refuses for its dot.
    size_t end = part < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) return false;
    uint32_t byte = 0;
    if (!parseBounded(text.substr(start, end - start), 255, &byte)) {
      return false;
    }
    result = result << 8 | byte;
    start = end + 1;
  }
  *address = result;
  return true;
}

bool parsePrompt(const std::string& text, PromptPolicy* policy) {
  if (text == "yes") {
    *policy = PromptPolicy::kYes;
  } else if (text == "no") {
    *policy = PromptPolicy::kNo;
  } else if (text == "ask") {
    *policy = PromptPolicy::kAsk;
  } else {
    return false;
  }
  return true;
}

// A flag added here needs its own branch in applyValue too, or its value would be parsed there as
// a control address.
bool takesValue(const std::string& flag) {
  return flag == "--plugin" || flag == "--version-text" || flag == "--prompt" ||
         flag == "--desktops" || flag == "--control" || flag == "--call-log" ||
         flag == "--tick-start";
}

bool applyValue(const std::string& flag, const std::string& value,
                Options* options, std::string* error) {
  if (flag == "--call-log") {
    options->callLogPath = value;
    if (value.empty()) *error = "--call-log needs a path";
    return !value.empty();
  }
  if (flag == "--plugin") {
    options->pluginPath = value;
    if (value.empty()) *error = "--plugin needs a path";
    return !value.empty();
  }
  if (flag == "--version-text") {
    options->versionText = value;
    return true;
  }
  if (flag == "--prompt") {
    PromptPolicy policy;
    if (!parsePrompt(value, &policy)) {
      *error = "--prompt takes yes, no or ask";
      return false;
    }
    options->prompt = policy;
    return true;
  }
  if (flag == "--desktops") {
    // The optional is set even when `value` is empty, which keeps an empty list distinct from a
    // flag that was not given.
    options->desktops = splitDesktopNames(value);
    return true;
  }
  if (flag == "--tick-start") {
    uint32_t start = 0;
    if (!parseBounded(value, 0xFFFFFFFFu, &start)) {
      *error = "--tick-start takes milliseconds from 0 to 4294967295";
      return false;
    }
    options->tickStart = start;
    return true;
  }
  // Of the flags that takesValue accepts, only --control gets this far.
  ControlAddress address;
  if (!parseControlAddress(value, &address, error)) return false;
  options->control = address;
  return true;
}

}  // namespace

bool parseControlAddress(const std::string& text, ControlAddress* address,
                         std::string* error) {
  // Splitting at the last colon leaves any extra colon in the host part, where parseDottedQuad
  // refuses it.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    *error = "--control takes HOST:PORT, e.g. 127.0.0.1:0";
    return false;
  }
  std::string host = text.substr(0, colon);
  uint32_t port = 0;
  if (!parseBounded(text.substr(colon + 1), 65535, &port)) {
    *error = "--control: PORT must be a number from 0 to 65535";
    return false;
  }
  uint32_t ip = 0;
  if (host == "localhost") {
    // The name is replaced without a lookup, so `host` and `ip` always describe the same address.
    host = "127.0.0.1";
    ip = 0x7f000001;
  } else if (!parseDottedQuad(host, &ip)) {
    *error = "--control: HOST must be a dotted IPv4 address or localhost";
    return false;
  }
  if ((ip >> 24) != 127) {
    *error = "--control accepts loopback addresses only (127.x.x.x)";
    return false;
  }
  // Stored only after every check, so a refused text leaves `address` as it was.
  address->host = host;
  address->address = ip;
  address->port = static_cast<uint16_t>(port);
  return true;
}

bool parseOptions(const std::vector<std::string>& arguments, Options* options,
                  std::string* error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string flag = arguments[i];
    std::optional<std::string> value;
    size_t equals = flag.find('=');
    // The first equals sign splits, so --version-text=a=b gives the value "a=b".
    if (flag.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = flag.substr(equals + 1);
      flag.resize(equals);
    }
    if (flag == "--help" || flag == "-h") {
      options->help = true;
    } else if (flag == "--no-console" && !value) {
      options->noConsole = true;
    } else if (takesValue(flag)) {
      // An empty inline value, as in "--desktops=", still counts as given and does not consume the
      // next argument.
      if (!value) {
        if (i + 1 == arguments.size()) {
          *error = flag + " needs a value";
          return false;
        }
        // The increment makes the loop skip the value; it is taken even when it starts with
        // dashes.
        value = arguments[++i];
      }
      if (!applyValue(flag, *value, options, error)) return false;
    } else {
      *error = "unknown argument " + arguments[i] + " (see --help)";
      return false;
    }
  }
  return true;
}

#ifdef _WIN32
// A macro, because usageText joins it to the neighbouring literals at compile time.
#define QUAYHOST_PROGRAM "blackbox"
#else
#define QUAYHOST_PROGRAM "quayhost"
#endif

const char* usageText() {
  return "usage: " QUAYHOST_PROGRAM
         " [options]\n"
         "A stand-in for the desktop shell: loads the plugin module, serves\n"
         "its host calls and gives the desktop user an operator console.\n"
         "\n"
         "  --plugin PATH        the module to load (default: the Quayport\n"
         "                       module beside this program)\n"
         "  --version-text TEXT  what GetBBVersion returns (default\n"
         "                       \"bbLean 1.17.1 (quayhost)\"); it also picks\n"
         "                       the shell flavour that ReadValue emulates\n"
         "  --prompt yes|no|ask  how message boxes are answered (default: ask\n"
         "                       with a console, no with --no-console)\n"
         "  --desktops A,B,...   desktop names (default Desktop 1,...,\n"
         "                       Desktop 4; an empty list: no desktops)\n"
         "  --control HOST:PORT  serve the operator language on a loopback\n"
         "                       TCP endpoint (PORT 0: any free port)\n"
         "  --no-console         do not read commands from standard input\n"
         "  --call-log FILE      also append the host-call log to FILE\n"
         "  --tick-start MS      the plugin's clock reads MS at the start (to\n"
         "                       run its deadlines across the 2^32 ms wrap)\n"
         "  --help               this text\n"
         "\n"
         "Stops on quit, end of standard input, SIGINT or SIGTERM (exit 0).\n"
         "Exit 2: bad arguments, or the module or its entry points missing.\n"
         "Type help on the console for the operator commands.\n";
}

}  // namespace quayhost
