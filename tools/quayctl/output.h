// What quayctl prints: replies and notifications as lines (line feeds and
// carriage returns inside a text escaped) or as JSON objects, one a line;
// command errors on standard error.
#ifndef QUAYPORT_TOOLS_QUAYCTL_OUTPUT_H_
#define QUAYPORT_TOOLS_QUAYCTL_OUTPUT_H_

#include <string>

#include "tools/quayctl/options.h"

namespace quayctl {

// True for a notification's text (a forwarded bro@m, [BB_RECONFIGURE],
// [BB_DESKTOPINFO ...]): no reply begins with "@" or "[BB_".
bool isNotification(const std::string& text);

// True for QuayportInfo()'s answer: "Quayport VERSION FEATURE..." quoted.
bool isPluginInfo(const std::string& text);
// True when that answer lists the opt-in feature `name`.
bool hasFeature(const std::string& info, const std::string& name);

// `text` as one line: LF as \n, CR as \r.
std::string oneLine(const std::string& text);

// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// A reply as JSON: a string for a quoted text, a number for a decimal one,
// an object for a setting value <"V" , N> and for the desktop summary, the
// text as a string otherwise.
std::string jsonValue(const std::string& reply);

class Printer {
 public:
  // REQUIRES: options outlives the printer.
  explicit Printer(const Options& options) : options_(options) {}

  // Texts are without their NUL.
  void reply(const std::string& command, const std::string& text);
  // A command that answered nothing on success ("OK" in framed mode).
  void done(const std::string& command);
  void error(const std::string& command, const std::string& text);
  void notification(const std::string& text);
  // QuayportInfo()'s answer `info`: its words unquoted, or as JSON
  // {"plugin", "version", "features": {NAME: [VALUE...]}}.
  void pluginInfo(const std::string& info);
  long notifications() const { return notifications_; }

 private:
  void line(const std::string& text);

  const Options& options_;
  long notifications_ = 0;
};

}  // namespace quayctl

#endif  // QUAYPORT_TOOLS_QUAYCTL_OUTPUT_H_
