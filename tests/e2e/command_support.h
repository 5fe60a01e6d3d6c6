// Small helpers for the end-to-end tests of the command set: tables of
// "send this, expect these bytes (or nothing)", operator literals, and texts
// made to measure for the reply-size limits.
#ifndef QUAYPORT_TESTS_E2E_COMMAND_SUPPORT_H_
#define QUAYPORT_TESTS_E2E_COMMAND_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

// The largest reply a client can receive: 1023 characters and the NUL.
constexpr size_t kMaxReplyBytes = 1024;

// One step of a conversation: a text sent by the client and the reply it
// must bring (its characters, without the NUL), or nullopt for none at all.
struct Exchange {
  std::string text;
  std::optional<std::string> reply;
};

// Sends each text in order and reads the replies expected. A command that
// must stay silent is not waited for: replies come in command order, so a
// wrong reply from it would be read in place of the next expected one, and
// the final silence check catches one at the end.
inline void runExchanges(Client& client, const std::vector<Exchange>& steps) {
  for (const Exchange& step : steps) {
    client.send(step.text);
    if (step.reply) {
      EXPECT_EQ(client.reply(), withNul(*step.reply)) << "after " << step.text;
    }
  }
  EXPECT_TRUE(client.expectSilence());
}

// Options for a host whose clients are allowed at once; `extraArgs` go to
// quayhost, `rcLines` are added to the plugin's settings file.
inline HostOptions openAccessWith(std::vector<std::string> extraArgs,
                                  std::vector<std::string> rcLines = {}) {
  HostOptions options = openAccessOptions();
  options.extraArgs = std::move(extraArgs);
  options.rcLines.insert(options.rcLines.end(), rcLines.begin(), rcLines.end());
  return options;
}

// `text` as a C string literal the way the operator language writes texts
// in data lines and in the call log (and reads them back), so blanks, CR and
// LF survive.
inline std::string operatorLiteral(std::string_view text) {
  std::string literal = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c == '\r') {
      literal += "\\r";
    } else if (c == '\n') {
      literal += "\\n";
    } else if (c == '\t') {
      literal += "\\t";
    } else if (c < 0x20 || c > 0x7e) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      literal += escape;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "\"";
}

// The operator command that broadcasts exactly `text` as a bro@m.
inline std::string broamCommand(std::string_view text) {
  return "broam " + operatorLiteral(text);
}

// `length` characters that never repeat within 26 and hold no quote, comma
// or parenthesis, so a cut is visible and no parser is confused.
inline std::string filler(size_t length, char first = 'a') {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += static_cast<char>(first + static_cast<int>(i % 26));
  }
  return text;
}

// The host-call log after `clearCalls`, for commands that answer nothing.
inline std::vector<std::string> callsAfter(HostProcess& host, Client& client) {
  client.awaitConsumed();
  return host.calls();
}

}  // namespace e2e

#endif  // QUAYPORT_TESTS_E2E_COMMAND_SUPPORT_H_
