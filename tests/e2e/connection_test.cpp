// Client connections: the authorization gate, framing (one read is one
// command), and connections that come and go.
#include <gtest/gtest.h>

#include <optional>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Checks over real connections how a host admits clients, splits incoming bytes into commands and
// keeps connections apart. Each test starts its own host, with either the authorization gate on or
// every client admitted at once, and compares whole replies including their closing NUL. The two
// parameterized suites run tables of conversations and byte sequences, while the plain tests cover
// reply sizes, half-closed, successive and simultaneous connections. Silence counts as a result
// too, so the tests also look for replies that should not come.
constexpr char kVersion[] = "bbLean 1.17.1 e2e";

std::string versionReply() {
  return withNul(std::string("\"") + kVersion + "\"");
}

// One text sent and what must come back: a reply, or nothing at all.
struct Step {
  // Sent as it stands, with no terminator added by the table.
  std::string text;
  std::optional<std::string> reply;  // nullopt: silence
};

// The steps of a case share one connection, so each runs in the authorization state the earlier
// ones left behind.
struct GateCase {
  const char* name;
  std::vector<Step> steps;
  // GoogleTest finds this by argument lookup and prints the case name instead of the object's raw
  // bytes.
  friend void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }
};

HostOptions gateOptions() {
  HostOptions options;
  // One stored entry that admits and one that refuses, so both outcomes can be reached without
  // asking anybody.
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Good: 1",
                     "Quayport.auth.Bad: 0"};
  options.extraArgs = {"--version-text", kVersion};
  return options;
}

// Every client allowed at once, the version text known.
HostOptions openOptions() {
  // The stored entries stay in place, Bad included, so a test can show that they no longer matter
  // once authorization is not required.
  HostOptions options = gateOptions();
  options.rcLines.push_back("Quayport.requireAuth: false");
  return options;
}

// Instantiated under the prefix Conversations, so its cases are listed as Conversations/Gate,
// apart from the plain Gate tests below.
class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, AnswersByAuthorizationState) {
  HostProcess host(gateOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  ASSERT_TRUE(client.connected()) << client.connectError();
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(::testing::PrintToString(step.text));
    client.send(step.text);
    if (step.reply) {
      EXPECT_EQ(client.reply(), *step.reply);
    }
    // Checked after every step, replies included, so a surplus or late answer is reported at the
    // text that caused it and is not taken for the next step's reply.
    EXPECT_TRUE(client.expectSilence());
  }
  EXPECT_TRUE(host.messageBoxes().empty());  // all decided by stored entries
}

// The order of the steps carries the meaning. In RefusedAnswersEveryText, "AUTHORIZE Good" comes
// after "AUTHORIZE Bad" and must still be refused, and AllowedKeepsItsName shows the reverse: the
// first decision holds for the whole connection. The case names become part of the test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Conversations, Gate,
    ::testing::Values(
        GateCase{"PendingIgnoresEverythingButAuthorize",
                 {{"GetBBWnd()", std::nullopt},
                  {"GetBBVersion()", std::nullopt},
                  {"Subscribe(\"BB_RECONFIGURE\")", std::nullopt},
                  {"AUTHORIZE", std::nullopt},        // no blank: no command
                  {" AUTHORIZE Good", std::nullopt},  // leading blank
                  {"AUTHORIZEGood", std::nullopt},
                  {"AUTHORIZE Good", withNul("AUTHORIZED")},
                  {"GetBBVersion()", versionReply()}}},
        GateCase{"AuthorizeWordInAnyLetterCase",
                 {{"authorize Good", withNul("AUTHORIZED")},
                  {"getbbversion()", versionReply()}}},
        GateCase{"StoredEntryFoundWhateverTheNamesLetterCase",
                 // the host compares keys without regard to letter case
                 {{"AuThOrIzE good", withNul("AUTHORIZED")}}},
        GateCase{"RefusedAnswersEveryText",
                 {{"AUTHORIZE Bad", withNul("NOT AUTHORIZED")},
                  {"GetBBVersion()", withNul("NOT AUTHORIZED")},
                  {"AUTHORIZE Good", withNul("NOT AUTHORIZED")},
                  {"no command at all", withNul("NOT AUTHORIZED")},
                  {"AUTHORIZE Bad", withNul("NOT AUTHORIZED")}}},
        GateCase{"AllowedKeepsItsName",
                 {{"AUTHORIZE Good", withNul("AUTHORIZED")},
                  // already allowed: answered, no new decision
                  {"AUTHORIZE Bad", withNul("AUTHORIZED")},
                  {"GetBBVersion()", versionReply()}}},
        GateCase{"AllowedIgnoresUnknownTexts",
                 {{"AUTHORIZE Good", withNul("AUTHORIZED")},
                  {"GetBB", std::nullopt},
                  {"GetBBVersion", std::nullopt},
                  {" GetBBVersion()", std::nullopt},
                  {"GetBBVersion(", versionReply()}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gate, ReplyByteCounts) {
  HostProcess host(gateOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client allowed(host.port()), refused(host.port());
  // "AUTHORIZED" has 10 characters and "NOT AUTHORIZED" 14; the NUL makes them 11 and 15.
  EXPECT_EQ(allowed.authorize("Good").size(), 11u);
  EXPECT_EQ(refused.authorize("Bad").size(), 15u);
}

TEST(Gate, WithoutRequireAuthEveryClientIsAllowedAtOnce) {
  HostOptions options = openOptions();
  options.prompt = "yes";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("GetBBVersion()");
  EXPECT_EQ(client.reply(), versionReply());
  // The name "Bad" is not looked at: no decision, no prompt.
  EXPECT_EQ(client.authorize("Bad"), withNul("AUTHORIZED"));
  // This name has no stored entry, so neither a known refusal nor an unknown name may lead to a
  // question.
  EXPECT_EQ(client.authorize("Someone New"), withNul("AUTHORIZED"));
  EXPECT_TRUE(host.messageBoxes().empty());
}

// Each read takes at most 1023 bytes; what is left is a text of its own.
struct FramingCase {
  const char* name;
  std::string bytes;  // sent in one write
  // In the order they must arrive; an empty list means the host stays silent.
  std::vector<std::string> replies;
  friend void PrintTo(const FramingCase& c, std::ostream* out) {
    *out << c.name;
  }
};

// The size is that of the whole result, not of the padding: padTo("GetBBVersion(", 1023) keeps the
// 13 characters and adds 1010 times 'x'. A longer text would be cut.
std::string padTo(std::string text, size_t size) {
  text.resize(size, 'x');
  return text;
}

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, OneReadIsOneCommand) {
  HostProcess host(openOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send(GetParam().bytes);
  for (const std::string& expected : GetParam().replies) {
    EXPECT_EQ(client.reply(), expected);
  }
  EXPECT_TRUE(client.expectSilence());
}

// The sizes are counted around the 1023-byte read. With 1023 bytes before it, "AUTHORIZE x" starts
// the second read and is answered. With 1022, the first read also takes its 'A', and the remaining
// "UTHORIZE x" names no command. ThreeReads pads to 2046, twice 1023, so its last command starts
// the third read. Texts with an embedded NUL are built with an explicit length, 11 + 1 + 14 = 26
// in NulEndsTheText, because a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, Framing,
    ::testing::Values(
        FramingCase{"ExactlyMaximumLength",
                    padTo("GetBBVersion(", 1023),
                    {versionReply()}},
        FramingCase{"OverMaximumIsTwoTexts",
                    padTo("GetBBVersion(", 1023) + "AUTHORIZE x",
                    {versionReply(), withNul("AUTHORIZED")}},
        FramingCase{"SplitOneByteEarlierCutsTheSecondName",
                    padTo("GetBBVersion(", 1022) + "AUTHORIZE x",
                    {versionReply()}},
        FramingCase{
            "ThreeReads",
            padTo(padTo("AUTHORIZE x", 1023) + "GetBBVersion(", 2046) +
                "AUTHORIZE y",
            {withNul("AUTHORIZED"), versionReply(), withNul("AUTHORIZED")}},
        FramingCase{"TwoCommandsInOneReadDispatchOnce",
                    "GetBBVersion()AUTHORIZE x",
                    {versionReply()}},
        FramingCase{"NulEndsTheText",
                    std::string("AUTHORIZE x\0GetBBVersion()", 26),
                    {withNul("AUTHORIZED")}},
        FramingCase{
            "LeadingNulIsAnEmptyText", std::string("\0GetBBVersion()", 15), {}},
        FramingCase{
            "LineEndIsPartOfTheText", "GetBBVersion()\r\n", {versionReply()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connection, DataBeforeCloseIsStillAnswered) {
  HostProcess host(openOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("GetBBVersion()");
  // Only the sending direction ends here, so the client can still read the answer before it sees
  // the host close.
  client.shutdownSend();
  EXPECT_EQ(client.reply(), versionReply());
  EXPECT_TRUE(client.isClosedByPeer());
}

// A closed client's record must not serve the next connection, which may get
// the same socket number.
TEST(Connection, NewConnectionNeverInheritsAClosedOnesState) {
  HostProcess host(gateOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  // Repeated because reuse of a socket number is likely but not certain in a single round.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    {
      // The inner scopes destroy each client before the next one connects, leaving first an
      // allowed and then a refused record behind.
      Client allowed(host.port());
      EXPECT_EQ(allowed.authorize("Good"), withNul("AUTHORIZED"));
    }
    {
      Client refused(host.port());
      EXPECT_EQ(refused.authorize("Bad"), withNul("NOT AUTHORIZED"));
    }
    Client fresh(host.port());
    fresh.send("GetBBVersion()");
    // Silence rules out both leftovers: an inherited permission would bring the version, an
    // inherited refusal "NOT AUTHORIZED".
    EXPECT_TRUE(fresh.expectSilence());
    EXPECT_EQ(fresh.authorize("Good"), withNul("AUTHORIZED"));
  }
}

TEST(Connection, ClientsAreServedIndependently) {
  HostProcess host(openOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(host.port()));
  }
  // Closed from the middle, so clients accepted both before and after them must go on being
  // served.
  clients[3]->close();
  clients[5]->close();
  // All six texts go out before any reply is read, so the requests can be pending together and a
  // reply sent to the wrong client would show.
  for (int i = 0; i < 8; ++i) {
    if (i == 3 || i == 5) continue;
    clients[i]->send("GetBBVersion()");
  }
  for (int i = 0; i < 8; ++i) {
    if (i == 3 || i == 5) continue;
    EXPECT_EQ(clients[i]->reply(), versionReply()) << "client " << i;
    EXPECT_TRUE(clients[i]->expectSilence(20));
  }
}

}  // namespace
}  // namespace e2e
