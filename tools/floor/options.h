// quayfloor's command line, the same on every system; server_posix.cpp and
// server_windows.cpp are the two servers behind it.
#ifndef QUAYPORT_TOOLS_FLOOR_OPTIONS_H_
#define QUAYPORT_TOOLS_FLOOR_OPTIONS_H_

#include <string>

namespace quayfloor {

enum ExitCode { kExitOk = 0, kExitUsage = 1, kExitSystem = 2 };

// What each read takes at most: the plugin's read sizes, so that both
// servers see a burst in the same pieces.
constexpr int kReceiveLimit = 1023;
constexpr int kFramedReceiveLimit = 8192;
// The text that makes a connection framed, and the first byte of a text
// that is sent to every other connection instead of answered.
constexpr char kFramingName[] = "Framing(";
constexpr char kFanOutMark = '@';

struct Options {
  std::string host = "127.0.0.1";
  long port = 0;
  long backlog = 10;
  std::string reply = "\"bbLean 1.17.1 (quayhost)\"";
  long timeLimitS = 900;
  bool help = false;
};

extern const char kUsage[];

// Parses argv; false with *error set when an option is unknown or its value
// is out of range, or the host is not a loopback address.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

// Whether a read of `received` bytes starts framed mode.
bool startsFraming(const char* bytes, long received);

// Listens on options.host:options.port and serves until a stop request or
// the time limit; prints "quayfloor: listening on H:P" first. Returns an
// ExitCode.
int serve(const Options& options);

}  // namespace quayfloor

#endif  // QUAYPORT_TOOLS_FLOOR_OPTIONS_H_
