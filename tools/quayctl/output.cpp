/*
 * Turns the texts of the plugin into what quayctl prints. The Printer methods choose plain or JSON
 * form by the options, build the text with oneLine or jsonString and hand it to line(), the one
 * place that writes standard output. The JSON helpers test a text against one shape after another;
 * a helper returns "" when its shape does not fit, so the caller falls back to a plain string and
 * the text is still shown. isNotification, isPluginInfo and hasFeature also serve Session, which
 * sorts incoming texts with them before it prints.
 */
#include "tools/quayctl/output.h"

#include <cstdio>
#include <vector>

#include "tools/client/system.h"

namespace quayctl {
namespace {

// True for one or more digits in [from, to), with an optional leading minus; an empty range or a
// lone "-" is false.
bool isDecimal(const std::string& text, size_t from, size_t to) {
  if (from < to && text[from] == '-') ++from;
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// <"VALUE" , POSITION> of ReadValue; "" when `text` is not of that shape.
std::string settingValue(const std::string& text) {
  // Searched from the end, so that a value which itself contains the separator stays whole.
  size_t split = text.rfind("\" , ");
  // The shortest match, <"" , 3>, has 8 characters. A split below 2 would take the opening quote
  // for the closing one.
  if (text.size() < 8 || text.compare(0, 2, "<\"") != 0 || text.back() != '>' ||
      split == std::string::npos || split < 2 ||
      !isDecimal(text, split + 4, text.size() - 1)) {
    return "";
  }
  // For <"7" , 3> split is 3 and the size 9: the value is the 1 character at 2, the position the 1
  // character at 7.
  return "{\"value\": " + jsonString(text.substr(2, split - 2)) +
         ", \"position\": " + text.substr(split + 4, text.size() - split - 5) +
         "}";
}

// Splits `list` at the commas that stand between fields: "A",1,0,4,"B"
std::vector<std::string> desktopFields(const std::string& list) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : list) {
    // The quotes stay in the field, so that isQuoted can check it later: "A,B",1 gives "A,B" and
    // 1.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

bool isQuoted(const std::string& text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

// <"NAME",CURRENT,NUMBER,COUNT[,"NAME"...]>; "" when not of that shape.
std::string desktop(const std::string& text) {
  if (text.size() < 2 || text.front() != '<' || text.back() != '>') return "";
  std::vector<std::string> fields =
      desktopFields(text.substr(1, text.size() - 2));
  if (fields.size() < 4 || !isQuoted(fields[0])) return "";
  // These three go into the JSON unquoted or as a flag, so anything but a decimal rejects the
  // whole text.
  for (size_t i = 1; i < 4; ++i) {
    if (!isDecimal(fields[i], 0, fields[i].size())) return "";
  }
  std::string names;
  for (size_t i = 4; i < fields.size(); ++i) {
    if (!isQuoted(fields[i])) return "";
    if (!names.empty()) names += ", ";
    names += jsonString(fields[i].substr(1, fields[i].size() - 2));
  }
  return "{\"name\": " + jsonString(fields[0].substr(1, fields[0].size() - 2)) +
         ", \"current\": " + (fields[1] == "0" ? "false" : "true") +
         ", \"number\": " + fields[2] + ", \"count\": " + fields[3] +
         ", \"names\": [" + names + "]}";
}

std::string notificationJson(const std::string& text) {
  std::string json = "{\"notification\": " + jsonString(text);
  const std::string desktopPrefix = "[BB_DESKTOPINFO ";
  if (text[0] == '@') return json + ", \"type\": \"broadcast\"}";
  if (text == "[BB_RECONFIGURE]") return json + ", \"type\": \"reconfigure\"}";
  if (text.compare(0, desktopPrefix.size(), desktopPrefix) == 0 &&
      text.back() == ']') {
    // Cuts off the prefix and the closing bracket, leaving the <...> part; if that does not parse,
    // the notification is reported as "other".
    std::string summary = desktop(text.substr(
        desktopPrefix.size(), text.size() - desktopPrefix.size() - 1));
    if (!summary.empty()) {
      return json + ", \"type\": \"desktop\", \"desktop\": " + summary + "}";
    }
  }
  return json + ", \"type\": \"other\"}";
}

// The words of a quoted text, split at each blank.
std::vector<std::string> words(const std::string& quoted) {
  std::vector<std::string> list;
  std::string word;
  // The added blank ends the last word, which would otherwise be lost. The outer characters are
  // dropped unchecked, so callers pass a text that isQuoted or isPluginInfo has accepted.
  for (char c : quoted.substr(1, quoted.size() - 2) + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      list.push_back(word);
      word.clear();
    }
  }
  return list;
}

std::string featuresJson(const std::vector<std::string>& list) {
  std::string json = "{";
  // Words 0 and 1 are the plugin's name and version; the features start at 2.
  for (size_t i = 2; i < list.size(); ++i) {
    size_t colon = list[i].find(':');
    std::string values;
    if (colon != std::string::npos) {
      for (const std::string& value :
           desktopFields(list[i].substr(colon + 1))) {
        // A feature with nothing after its colon gets an empty array, the same as one without a
        // colon.
        if (value.empty()) continue;
        values += (values.empty() ? "" : ", ") + jsonString(value);
      }
    }
    json += (i > 2 ? ", " : "") + jsonString(list[i].substr(0, colon)) + ": [" +
            values + "]";
  }
  return json + "}";
}

}  // namespace

// The minimum of two words is what lets pluginInfo read list[1] unchecked.
bool isPluginInfo(const std::string& text) {
  if (!isQuoted(text)) return false;
  std::vector<std::string> list = words(text);
  return list.size() >= 2 && list[0] == "Quayport";
}

bool hasFeature(const std::string& info, const std::string& name) {
  std::vector<std::string> list = words(info);
  for (size_t i = 2; i < list.size(); ++i) {
    // Compares the whole name before the colon: "Framing:NUL" matches "Framing" but not "Frame".
    // Without a colon, find gives npos and substr takes the whole word.
    if (list[i].substr(0, list[i].find(':')) == name) return true;
  }
  return false;
}

bool isNotification(const std::string& text) {
  return text.compare(0, 1, "@") == 0 || text.compare(0, 4, "[BB_") == 0;
}

std::string oneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

std::string jsonString(const std::string& text) {
  std::string json = "\"";
  for (char c : quayclient::sys::toUtf8(text)) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string jsonValue(const std::string& reply) {
  if (isQuoted(reply)) return jsonString(reply.substr(1, reply.size() - 2));
  // Eleven characters are enough for -2147483648; a longer run of digits stays a string. Quoted
  // digits were already taken as a string above.
  if (isDecimal(reply, 0, reply.size()) && reply.size() < 12) return reply;
  std::string value = settingValue(reply);
  if (value.empty()) value = desktop(reply);
  return value.empty() ? jsonString(reply) : value;
}

void Printer::line(const std::string& text) {
  // Quiet silences standard output only; error() still writes to standard error.
  if (options_.quiet) return;
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed at each line, so that a program reading through a pipe gets a notification when it
  // comes.
  std::fflush(stdout);
}

void Printer::reply(const std::string& command, const std::string& text) {
  // Tested before json, so a quoted text is printed bare even with both options set.
  if (options_.raw && isQuoted(text)) {
    return line(oneLine(text.substr(1, text.size() - 2)));
  }
  if (!options_.json) return line(oneLine(text));
  line("{\"command\": " + jsonString(command) + ", \"reply\": " +
       jsonString(text) + ", \"value\": " + jsonValue(text) + "}");
}

void Printer::done(const std::string& command) {
  // Without JSON a silent success prints nothing; with it, the command still gets its object.
  if (options_.json) {
    line("{\"command\": " + jsonString(command) +
         ", \"reply\": null, \"value\": null}");
  }
}

void Printer::error(const std::string& command, const std::string& text) {
  std::fprintf(stderr, "quayctl: %s: %s\n", oneLine(command).c_str(),
               oneLine(text).c_str());
  if (options_.json) {
    line("{\"command\": " + jsonString(command) +
         ", \"error\": " + jsonString(text) + "}");
  }
}

void Printer::pluginInfo(const std::string& info) {
  if (!options_.json) return line(oneLine(info.substr(1, info.size() - 2)));
  std::vector<std::string> list = words(info);
  line("{\"plugin\": " + jsonString(info.substr(1, info.size() - 2)) +
       ", \"version\": " + jsonString(list[1]) +
       ", \"features\": " + featuresJson(list) + "}");
}

void Printer::notification(const std::string& text) {
  // Counted even when quiet prints nothing, since Session::listen ends by this count.
  ++notifications_;
  line(options_.json ? notificationJson(text) : oneLine(text));
}

}  // namespace quayctl
