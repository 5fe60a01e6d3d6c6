// The examples of docs/protocol.md, run against a real host: every fenced
// block of the document that sends something (a line beginning with "→") is
// marked by the line before it, "<!-- example: NAME SETUP... -->", and runs
// here as one test, so what the reference shows is what the plugin does.
//
// In a block: "→ BYTES" is sent in one write, "← BYTES" must come next (the
// texts read until that many bytes have come), "← nothing" means silence,
// "⋯ N ms later" is a pause of the client and "⋯ COMMAND" an operator
// command of the stand-in host ("answer" and "prompts" first wait until a
// message box is open). "\0" is the NUL byte; text after two blanks in
// parentheses is a comment; "{port1}" etc. are the host's ports.
//
// SETUP words: "open" (requireAuth off) or "ask" (on; the desktop user
// answers by "⋯ answer"), "bind" (two bind lines, {port1} and {port2}; the
// client connects to the first), "sendnow" (do not wait between two sends
// for the host to have read the first: for texts the host holds unread).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

constexpr char kSend[] = "→ ";
constexpr char kReceive[] = "← ";
constexpr char kStep[] = "⋯ ";
constexpr char kVersionText[] = "bbLean 1.17.1";

struct Example {
  std::string name;
  std::vector<std::string> setup;
  std::vector<std::string> lines;
  int line = 0;  // of the fence in the document, from 1
  friend void PrintTo(const Example& example, std::ostream* out) {
    *out << example.name << " (docs/protocol.md:" << example.line << ")";
  }
};

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::vector<std::string> documentLines() {
  std::ifstream in(QUAY_PROTOCOL_DOC);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fenced blocks that send something, with the marker before each; a
// block without one gets the name "" (reported by UnmarkedBlocks).
std::vector<Example> examplesIn(const std::vector<std::string>& lines) {
  static const std::regex marker(R"(<!-- example: (\S+)((?: \S+)*) -->)");
  std::vector<Example> examples;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!startsWith(lines[i], "```")) continue;
    Example example;
    example.line = static_cast<int>(i + 1);
    std::smatch match;
    if (i > 0 && std::regex_match(lines[i - 1], match, marker)) {
      example.name = match[1];
      std::istringstream words(match[2].str());
      for (std::string word; words >> word;) example.setup.push_back(word);
    }
    size_t end = i + 1;
    while (end < lines.size() && !startsWith(lines[end], "```")) ++end;
    example.lines.assign(lines.begin() + static_cast<long>(i) + 1,
                         lines.begin() + static_cast<long>(end));
    bool sends = false;
    for (const std::string& line : example.lines) {
      sends = sends || startsWith(line, kSend);
    }
    if (sends || !example.name.empty()) examples.push_back(example);
    i = end;
  }
  return examples;
}

std::vector<Example> documentExamples() {
  std::vector<Example> all = examplesIn(documentLines());
  std::vector<Example> marked;
  for (const Example& example : all) {
    if (!example.name.empty()) marked.push_back(example);
  }
  return marked;
}

bool hasWord(const Example& example, const std::string& word) {
  for (const std::string& setupWord : example.setup) {
    if (setupWord == word) return true;
  }
  return false;
}

// The line's text after its prefix, without a trailing "  (comment)", with
// "\0" made the NUL byte.
std::string bytesOf(const std::string& line, size_t prefixLength) {
  std::string text = line.substr(prefixLength);
  size_t comment = text.find("  (");
  if (comment != std::string::npos && text.back() == ')') {
    text.resize(comment);
  }
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '0') {
      bytes += '\0';
      ++i;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

HostOptions optionsFor(const Example& example) {
  HostOptions options;
  options.extraArgs = {"--version-text", kVersionText};
  if (hasWord(example, "ask")) {
    options.prompt = "ask";
  } else {
    options.rcLines.push_back("Quayport.requireAuth: false");
  }
  if (hasWord(example, "bind")) {
    options.rcLines.push_back("Quayport.bind: 127.0.0.1:{port1}");
    options.rcLines.push_back("Quayport.bind: 127.0.0.1:{port2}");
  }
  return options;
}

void runStep(HostProcess& host, const std::string& step) {
  static const std::regex pause(R"((\d+) ms later)");
  std::smatch match;
  if (std::regex_match(step, match, pause)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(match[1])));
    return;
  }
  if (startsWith(step, "answer") || step == "prompts") {
    ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u) << step;
  }
  host.control(step);
}

// Reads texts until `expected.size()` bytes have come (or none comes).
std::string receive(Client& client, const std::string& expected) {
  std::string got;
  while (got.size() < expected.size()) {
    std::string text = client.reply();
    if (text.empty()) break;
    got += text;
  }
  return got;
}

class ProtocolDoc : public ::testing::TestWithParam<Example> {};

TEST_P(ProtocolDoc, ExampleRunsAsWritten) {
  const Example& example = GetParam();
  HostProcess host(optionsFor(example));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port(hasWord(example, "bind") ? 1 : 0));
  bool sendNow = hasWord(example, "sendnow");
  for (const std::string& line : example.lines) {
    std::string text = host.substitute(line);
    SCOPED_TRACE(text);
    if (startsWith(text, kSend)) {
      std::string bytes = bytesOf(text, sizeof(kSend) - 1);
      sendNow ? client.sendNow(bytes) : client.send(bytes);
    } else if (startsWith(text, kReceive)) {
      std::string bytes = bytesOf(text, sizeof(kReceive) - 1);
      if (bytes == "nothing") {
        EXPECT_TRUE(client.expectSilence());
      } else {
        EXPECT_EQ(receive(client, bytes), bytes);
      }
    } else if (startsWith(text, kStep)) {
      ASSERT_NO_FATAL_FAILURE(runStep(host, bytesOf(text, sizeof(kStep) - 1)));
    } else {
      ADD_FAILURE() << "a line of an example begins with neither → ← nor ⋯";
    }
  }
  EXPECT_TRUE(client.expectSilence());
}

INSTANTIATE_TEST_SUITE_P(Examples, ProtocolDoc,
                         ::testing::ValuesIn(documentExamples()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                           return info.param.name;
                         });

// A block that sends something but has no marker would go unchecked.
TEST(ProtocolDocExamples, EveryExchangeIsMarked) {
  std::vector<Example> examples = examplesIn(documentLines());
  ASSERT_FALSE(examples.empty()) << QUAY_PROTOCOL_DOC;
  for (const Example& example : examples) {
    EXPECT_FALSE(example.name.empty())
        << "docs/protocol.md:" << example.line
        << ": an example without <!-- example: NAME SETUP -->";
  }
}

}  // namespace
}  // namespace e2e
