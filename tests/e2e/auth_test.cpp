// Authorization: the prompt, stored answers, names and their keys, and prompts
// left open while other things happen.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

HostOptions authOptions(const std::string& prompt,
                        std::vector<std::string> entries = {}) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}"};
  options.rcLines.insert(options.rcLines.end(), entries.begin(), entries.end());
  options.prompt = prompt;
  return options;
}

// The prompts shown so far for `name`.
int promptsFor(HostProcess& host, const std::string& name) {
  int count = 0;
  for (const MessageBoxCall& box : host.messageBoxes()) {
    if (box.caption == kPromptCaption && box.text == promptText(name)) ++count;
  }
  return count;
}

// The settings key of `name`, for a name with no character to escape but
// ';' (which needs none).
std::string authKeyFor(const std::string& name) {
  return "Quayport.auth." + name + ":";
}

struct PolicyCase {
  const char* policy;
  const char* reply;
  const char* stored;
  int answer;
  friend void PrintTo(const PolicyCase& c, std::ostream* out) {
    *out << c.policy;
  }
};

class PromptPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PromptPolicy, AnswerIsStoredAndDecidesLaterConnections) {
  const PolicyCase& c = GetParam();
  HostProcess host(authOptions(c.policy));
  ASSERT_NO_FATAL_FAILURE(host.start());
  {
    Client first(host.port());
    EXPECT_EQ(first.authorize("Alice"), withNul(c.reply));
  }
  std::vector<MessageBoxCall> boxes = host.messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kPromptCaption);
  EXPECT_EQ(boxes[0].text, promptText("Alice"));
  EXPECT_EQ(boxes[0].type, kPromptType);
  EXPECT_EQ(boxes[0].result, c.answer);
  EXPECT_EQ(host.rcValue("Quayport.auth.Alice:"), c.stored);

  Client second(host.port());
  EXPECT_EQ(second.authorize("Alice"), withNul(c.reply));
  EXPECT_EQ(promptsFor(host, "Alice"), 1);  // not asked again
  ASSERT_NO_FATAL_FAILURE(host.stop());

  ASSERT_NO_FATAL_FAILURE(host.start());  // the answer survives a restart
  Client third(host.port());
  EXPECT_EQ(third.authorize("Alice"), withNul(c.reply));
  EXPECT_TRUE(host.messageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Policies, PromptPolicy,
    ::testing::Values(PolicyCase{"yes", "AUTHORIZED", "1", kIdYes},
                      PolicyCase{"no", "NOT AUTHORIZED", "0", kIdNo}),
    [](const auto& info) { return std::string(info.param.policy); });

TEST(Authorization, UnidentifiedChangesNothingAndMayTryAgain) {
  HostProcess host(authOptions("yes", {"Quayport.auth.Alice: 1"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  EXPECT_EQ(client.authorize("Unidentified"), withNul("NOT AUTHORIZED"));
  client.send("GetBBVersion()");
  EXPECT_TRUE(client.expectSilence());  // still pending
  EXPECT_EQ(client.authorize("Alice"), withNul("AUTHORIZED"));
  EXPECT_TRUE(host.messageBoxes().empty());
  EXPECT_EQ(host.rcValue("Quayport.auth.Unidentified:"), std::nullopt);
  // Letter case counts: this one is an ordinary name and is asked about.
  Client other(host.port());
  EXPECT_EQ(other.authorize("unidentified"), withNul("AUTHORIZED"));
  EXPECT_EQ(promptsFor(host, "unidentified"), 1);
}

class LineBreakInName : public ::testing::TestWithParam<std::string> {};

TEST_P(LineBreakInName, NameEndsAtFirstLineBreak) {
  HostProcess host(authOptions("no", {"Quayport.auth.Alice: 1"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  EXPECT_EQ(client.authorize(GetParam()), withNul("AUTHORIZED"));
  EXPECT_TRUE(host.messageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, LineBreakInName,
                         ::testing::Values("Alice\r\n", "Alice\n", "Alice\r",
                                           "Alice\rBob", "Alice\nBob\r\n"));

TEST(Authorization, EmptyNameIsAskedAboutAndStored) {
  HostProcess host(authOptions("yes"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  EXPECT_EQ(client.authorize(""), withNul("AUTHORIZED"));
  EXPECT_EQ(promptsFor(host, ""), 1);
  EXPECT_EQ(host.rcValue("Quayport.auth.:"), "1");
  Client again(host.port());
  EXPECT_EQ(again.authorize("\r\n"), withNul("AUTHORIZED"));
  EXPECT_EQ(promptsFor(host, ""), 1);
}

// Only the first 1008 characters of a name make its key.
TEST(Authorization, NamesSharingTheirFirst1008CharactersShareAnEntry) {
  HostProcess host(authOptions("yes"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::string shared(1008, 'n');
  {
    Client first(host.port());
    EXPECT_EQ(first.authorize(shared + "A"), withNul("AUTHORIZED"));
  }
  EXPECT_EQ(host.rcValue("Quayport.auth." + shared + ":"), "1");
  Client second(host.port());
  EXPECT_EQ(second.authorize(shared + "B-and-more"), withNul("AUTHORIZED"));
  EXPECT_EQ(host.messageBoxes().size(), 1u);

  std::string shorter(1007, 'm');
  Client third(host.port()), fourth(host.port());
  EXPECT_EQ(third.authorize(shorter + "A"), withNul("AUTHORIZED"));
  EXPECT_EQ(fourth.authorize(shorter + "B"), withNul("AUTHORIZED"));
  EXPECT_EQ(host.messageBoxes().size(), 3u);  // 1007 + 1 differ: two entries
}

TEST(Authorization, StoredValueOtherThanOneRunsCommands) {
  HostProcess host(authOptions("no", {"Quayport.auth.Two: 2"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  EXPECT_EQ(client.authorize("Two"), withNul("AUTHORIZED"));
  client.send("GetBBVersion()");
  std::string reply = client.reply();
  EXPECT_EQ(reply.substr(0, 1), "\"");
  EXPECT_EQ(reply.substr(reply.size() - 2), std::string("\"\0", 2));
  EXPECT_EQ(client.authorize("Two"), withNul("AUTHORIZED"));
  EXPECT_TRUE(host.messageBoxes().empty());
}

// A name must make a key of its own; ':' would otherwise end the key early,
// so that "x: 1 more" stored as refused reads back as an entry for "x".
struct KeyCase {
  const char* label;
  std::string name;
  std::string storedKey;
  friend void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.label; }
};

class KeyEncoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEncoding, NameIsStoredUnderItsOwnKeyAndFoundAgain) {
  const KeyCase& c = GetParam();
  HostProcess host(authOptions("yes"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  {
    Client first(host.port());
    EXPECT_EQ(first.authorize(c.name), withNul("AUTHORIZED"));
  }
  EXPECT_EQ(host.rcValue(c.storedKey), "1") << host.readRc();
  Client second(host.port());
  EXPECT_EQ(second.authorize(c.name), withNul("AUTHORIZED"));
  EXPECT_EQ(promptsFor(host, c.name), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, KeyEncoding,
    ::testing::Values(
        KeyCase{"Plain", "plain name", "Quayport.auth.plain name:"},
        KeyCase{"Colon", "x: 1 more", "Quayport.auth.x%3A 1 more:"},
        KeyCase{"Percent", "50%", "Quayport.auth.50%25:"},
        KeyCase{"EncodedLookingName", "%3A", "Quayport.auth.%253A:"},
        KeyCase{"Star", "a*b", "Quayport.auth.a%2Ab:"},
        KeyCase{"Tab", "tab\there", "Quayport.auth.tab%09here:"},
        KeyCase{"Delete", "del\x7f", "Quayport.auth.del%7F:"},
        KeyCase{"HighBytesStand", "caf\xc3\xa9", "Quayport.auth.caf\xc3\xa9:"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Authorization, RefusedNameWithColonDoesNotDecideAnotherName) {
  HostProcess host(authOptions("ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  {
    Client attacker(host.port());
    attacker.send("AUTHORIZE x: 1 more");
    ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
    host.control("answer no");
    EXPECT_EQ(attacker.reply(), withNul("NOT AUTHORIZED"));
  }
  EXPECT_EQ(host.rcValue("Quayport.auth.x:"), std::nullopt) << host.readRc();

  // "x" has no entry: the user is asked, not answered from the forged line.
  Client victim(host.port());
  victim.send("AUTHORIZE x");
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].at(2), promptText("x"));
  host.control("answer yes");
  EXPECT_EQ(victim.reply(), withNul("AUTHORIZED"));

  Client again(host.port());  // the refusal still holds for its own name
  EXPECT_EQ(again.authorize("x: 1 more"), withNul("NOT AUTHORIZED"));
  EXPECT_TRUE(host.openPrompts().empty());
}

// --- prompts left open -------------------------------------------------------

TEST(OpenPrompt, OtherClientsAreServedAndTheSameKeyIsNotAskedTwice) {
  HostProcess host(authOptions("ask", {"Quayport.auth.Carol: 1"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client alice(host.port());
  alice.send("AUTHORIZE Alice");
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].at(1), kPromptCaption);
  EXPECT_EQ(open[0].at(2), promptText("Alice"));
  EXPECT_EQ(std::stoul(open[0].at(3), nullptr, 16), kPromptType);
  std::string aliceBox = open[0].at(0);
  EXPECT_TRUE(alice.expectSilence());

  // Another connection with the same name while the prompt is open: still
  // pending, and a second prompt for the same key is refused at once
  // without storing anything.
  Client alias(host.port());
  EXPECT_EQ(alias.authorize("Alice"), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(host.openPrompts().size(), 1u);

  // Other clients: decided ones are served, new names get prompts of their own.
  Client carol(host.port()), bob(host.port());
  EXPECT_EQ(carol.authorize("Carol"), withNul("AUTHORIZED"));
  carol.send("GetBBVersion()");
  EXPECT_NE(carol.reply(), "");
  bob.send("AUTHORIZE Bob");
  open = host.awaitOpenPrompts(2);
  ASSERT_EQ(open.size(), 2u);

  host.control("answer yes " + aliceBox);  // the outer box first
  host.control("answer no");               // then Bob's, the newest
  EXPECT_EQ(bob.reply(), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(alice.reply(), withNul("AUTHORIZED"));
  EXPECT_EQ(host.rcValue("Quayport.auth.Alice:"), "1");
  EXPECT_EQ(host.rcValue("Quayport.auth.Bob:"), "0");
  alice.send("GetBBVersion()");
  EXPECT_NE(alice.reply(), "");
  EXPECT_TRUE(bob.expectSilence());
  // The other connection named Alice stayed pending and may ask again, and
  // the stored answer decides it now.
  EXPECT_EQ(alias.authorize("Alice"), withNul("AUTHORIZED"));
}

// What a client sends behind its "AUTHORIZE " text is answered as the
// decision says, whether it arrives in the same write (a second read) or
// while the prompt is open: the client's socket is not read until it is
// decided. A refused client gets "NOT AUTHORIZED" for every later text.
enum class Behind { kSameWrite, kWhilePromptOpen };

struct TextBehindCase {
  const char* label;
  const char* policy;  // --prompt; "ask" answers with `answer`
  const char* answer;
  const char* name;
  Behind behind;
  const char* text;
  std::vector<std::string> replies;  // without their NULs
  const char* stored;
  friend void PrintTo(const TextBehindCase& c, std::ostream* out) {
    *out << c.label;
  }
};

class TextBehindAuthorize : public ::testing::TestWithParam<TextBehindCase> {};

TEST_P(TextBehindAuthorize, IsAnsweredAfterTheDecision) {
  const TextBehindCase& c = GetParam();
  HostProcess host(authOptions(c.policy));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  std::string authorize = std::string("AUTHORIZE ") + c.name;
  if (c.behind == Behind::kSameWrite) {
    // The text begins a second read: the first is the AUTHORIZE text
    // padded with NULs to a whole read.
    std::string write = authorize;
    write.resize(1023, '\0');
    client.send(write + c.text);
  } else {
    client.send(authorize);
    ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
    client.send(c.text);
    // Round trips on the GUI thread give a read of the text, were it made
    // inside the prompt's loop, time to happen before the answer.
    for (int i = 0; i < 5; ++i) host.control("status");
    EXPECT_TRUE(client.expectSilence());
  }
  if (std::string(c.policy) == "ask")
    host.control(std::string("answer ") + c.answer);
  for (const std::string& reply : c.replies) {
    EXPECT_EQ(client.reply(), withNul(reply));
  }
  EXPECT_TRUE(client.expectSilence());
  EXPECT_EQ(promptsFor(host, c.name), 1);
  EXPECT_EQ(host.rcValue(authKeyFor(c.name)), c.stored);
}

const char kReadDefault[] = "ReadString(\"none.rc\", \"k:\", \"dflt\")";

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBehindAuthorize,
    ::testing::Values(TextBehindCase{"RefusedSecondRead",
                                     "no",
                                     "",
                                     "semi;colon",
                                     Behind::kSameWrite,
                                     "U",
                                     {"NOT AUTHORIZED", "NOT AUTHORIZED"},
                                     "0"},
                      TextBehindCase{"AllowedSecondRead",
                                     "yes",
                                     "",
                                     "Pat",
                                     Behind::kSameWrite,
                                     kReadDefault,
                                     {"AUTHORIZED", "\"dflt\""},
                                     "1"},
                      TextBehindCase{"RefusedWhileOpen",
                                     "ask",
                                     "no",
                                     "Quinn",
                                     Behind::kWhilePromptOpen,
                                     "U",
                                     {"NOT AUTHORIZED", "NOT AUTHORIZED"},
                                     "0"},
                      TextBehindCase{"AllowedWhileOpen",
                                     "ask",
                                     "yes",
                                     "Rae",
                                     Behind::kWhilePromptOpen,
                                     kReadDefault,
                                     {"AUTHORIZED", "\"dflt\""},
                                     "1"},
                      TextBehindCase{"AuthorizeAgainWhileOpen",
                                     "ask",
                                     "yes",
                                     "Sam",
                                     Behind::kWhilePromptOpen,
                                     "AUTHORIZE Sam",
                                     {"AUTHORIZED", "AUTHORIZED"},
                                     "1"}),
    [](const auto& info) { return std::string(info.param.label); });

// Prompts nest: one opened while another is open runs its modal loop inside
// the other's. What the inner prompt's client sent meanwhile is answered as
// soon as the inner prompt is, while the outer one stays open.
TEST(OpenPrompt, TextBehindAnInnerPromptIsAnsweredWhileTheOuterIsOpen) {
  HostProcess host(authOptions("ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client inner(host.port()), outer(host.port());
  outer.send("AUTHORIZE Uma");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  inner.send("AUTHORIZE Vic\r\n");
  ASSERT_EQ(host.awaitOpenPrompts(2).size(), 2u);
  inner.send("GetBB");
  for (int i = 0; i < 5; ++i) host.control("status");
  host.control("answer no");  // the newest: Vic's
  EXPECT_EQ(inner.reply(), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(inner.reply(), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(host.openPrompts().size(), 1u);
  EXPECT_TRUE(outer.expectSilence());
  host.control("answer yes");
  EXPECT_EQ(outer.reply(), withNul("AUTHORIZED"));
  EXPECT_EQ(host.rcValue("Quayport.auth.Vic:"), "0");
  EXPECT_EQ(host.rcValue("Quayport.auth.Uma:"), "1");
}

TEST(OpenPrompt, ClientThatLeftMeanwhileHasItsAnswerStoredAndNothingSent) {
  HostProcess host(authOptions("ask", {"Quayport.auth.Carol: 1"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  {
    Client dave(host.port());
    dave.send("AUTHORIZE Dave");
    ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  }  // closes while the prompt is open
  // New connections may get the departed client's socket number.
  std::vector<std::unique_ptr<Client>> others;
  for (int i = 0; i < 3; ++i) {
    others.push_back(std::make_unique<Client>(host.port()));
  }
  EXPECT_EQ(others[0]->authorize("Carol"), withNul("AUTHORIZED"));
  host.control("answer yes");
  EXPECT_TRUE(host.openPrompts().empty());
  for (auto& other : others) EXPECT_TRUE(other->expectSilence());
  EXPECT_EQ(host.rcValue("Quayport.auth.Dave:"), "1");
  others[1]->send("GetBBVersion()");
  EXPECT_TRUE(others[1]->expectSilence());  // still pending
  Client dave(host.port());
  EXPECT_EQ(dave.authorize("Dave"), withNul("AUTHORIZED"));
}

TEST(OpenPrompt, AtMostFourPromptsAreOpenAtOnce) {
  constexpr int kCap = 4;
  HostProcess host(authOptions("ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i <= kCap; ++i) {
    clients.push_back(std::make_unique<Client>(host.port()));
  }
  for (int i = 0; i < kCap; ++i) {
    clients[i]->send("AUTHORIZE P" + std::to_string(i));
    ASSERT_EQ(host.awaitOpenPrompts(i + 1).size(), static_cast<size_t>(i + 1));
  }
  EXPECT_EQ(clients[kCap]->authorize("P4"), withNul("NOT AUTHORIZED"));
  EXPECT_EQ(host.openPrompts().size(), static_cast<size_t>(kCap));
  for (int i = 0; i < kCap; ++i) host.control("answer yes");
  for (int i = 0; i < kCap; ++i) {
    EXPECT_EQ(clients[i]->reply(), withNul("AUTHORIZED")) << i;
  }
  EXPECT_EQ(host.rcValue("Quayport.auth.P4:"), std::nullopt);
  // The refused attempt left it pending: it may ask again.
  clients[kCap]->send("AUTHORIZE P4");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  host.control("answer yes");
  EXPECT_EQ(clients[kCap]->reply(), withNul("AUTHORIZED"));
}

TEST(OpenPrompt, QuitWhilePromptIsOpenExitsCleanly) {
  HostProcess host(authOptions("ask"));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("AUTHORIZE Erin");
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(host.stop());
  EXPECT_TRUE(client.isClosedByPeer());
}

}  // namespace
}  // namespace e2e
