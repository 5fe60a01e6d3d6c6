// Host queries: version, system and style texts, the main window, the
// desktop summary, and the "@" pass-through that hands a bro@m to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

constexpr char kLeanVersion[] = "bbLean 1.17.1 (e2e)";
constexpr char kStyle[] = "/styles/Test Style";
const std::vector<std::string> kFourDesktops = {"--desktops",
                                                "Main,Web,Mail,Misc"};

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

TEST(HostQueries, TextsComeQuotedWhateverFollowsTheName) {
  HostProcess host(openAccessWith({"--version-text", kLeanVersion}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("set os Test OS 9 (x86)");
  Client client(host.port());
  runExchanges(client,
               {
                   {"GetBBVersion()", inQuotes(kLeanVersion)},
                   {"GetBBVersion(", inQuotes(kLeanVersion)},
                   {"getbbversion(\"x\", 1))junk", inQuotes(kLeanVersion)},
                   {"GetOSInfo()", "\"Test OS 9 (x86)\""},
                   {"GETOSINFO(", "\"Test OS 9 (x86)\""},
               });
  host.control("set version \"\"");
  client.send("GetBBVersion()");
  EXPECT_EQ(client.reply(), withNul("\"\""));
}

// A null text from the host answers like an empty one; the failure lasts
// for one call only, so the next request gets the real text again.
TEST(HostQueries, NullHostTextAnswersTwoQuotes) {
  struct Case {
    const char* function;
    const char* command;
    std::string normal;
  };
  const std::vector<Case> cases = {
      {"GetBBVersion", "GetBBVersion()", inQuotes(kLeanVersion)},
      {"GetOSInfo", "GetOSInfo()", "\"OS\""},
      {"stylePath", "stylePath(\"null\")", inQuotes(kStyle)},
      {"stylePath", "stylePath(\"/given\")", "\"/given\""},
  };
  HostProcess host(openAccessWith({"--version-text", kLeanVersion}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("set os OS");
  host.control(std::string("set style ") + kStyle);
  Client client(host.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    host.control(std::string("fail ") + c.function);
    client.send(c.command);
    std::string reply = client.reply();
    EXPECT_EQ(reply, withNul("\"\""));
    EXPECT_EQ(reply.size(), 3u);
    client.send(c.command);
    EXPECT_EQ(client.reply(), withNul(c.normal));
  }
  EXPECT_TRUE(client.expectSilence());
}

// Host texts of more than 1021 characters are cut so that the reply keeps its
// closing quote and fills the 1024-byte buffer; shorter ones pass whole.
TEST(HostQueries, OverlongHostTextsAreCutKeepingTheClosingQuote) {
  struct Source {
    const char* setting;
    const char* command;
  };
  const std::vector<Source> sources = {{"version", "GetBBVersion()"},
                                       {"os", "GetOSInfo()"},
                                       {"style", "stylePath(\"NULL\")"}};
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  for (const Source& source : sources) {
    for (size_t length : {1020u, 1021u, 1022u, 5000u}) {
      SCOPED_TRACE(std::string(source.command) + " " + std::to_string(length));
      std::string text = filler(length);
      host.control(std::string("set ") + source.setting + " " + text);
      client.send(source.command);
      std::string reply = client.reply();
      EXPECT_EQ(reply, withNul(inQuotes(text.substr(0, 1021))));
      EXPECT_LE(reply.size(), kMaxReplyBytes);
    }
  }
  EXPECT_TRUE(client.expectSilence());
}

bool isSignedDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(HostQueries, MainWindowIsASignedDecimalWithoutQuotes) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("GetBBWnd()");
  std::string reply = client.reply();
  ASSERT_FALSE(reply.empty());
  ASSERT_EQ(reply.back(), '\0');
  std::string digits = reply.substr(0, reply.size() - 1);
  EXPECT_TRUE(isSignedDecimal(digits)) << digits;
  EXPECT_NE(digits, "0");  // the host has a main window
  EXPECT_LE(reply.size(), 12u);
  // It is the host's main window, as the host itself reports it.
  std::vector<std::string> status = host.control("status");
  EXPECT_NE(std::find(status.begin(), status.end(), "main window " + digits),
            status.end());
  for (const char* again : {"GetBBWnd(", "getbbwnd(anything"}) {
    client.send(again);
    EXPECT_EQ(client.reply(), reply) << again;  // the same window each time
  }
  host.control("fail GetBBWnd");
  client.send("GetBBWnd()");
  EXPECT_EQ(client.reply(), withNul("0"));
  EXPECT_TRUE(client.expectSilence());
}

struct StyleCase {
  const char* text;
  std::optional<std::string> reply;  // nullopt: nothing sent, host not called
  const char* logged;                // the argument as the host saw it
};

// NULL in any letter case (the whole argument) asks for the current style;
// anything else is passed to the host as it stands.
TEST(HostQueries, StylePathArgument) {
  const std::vector<StyleCase> cases = {
      {"stylePath(\"NULL\")", inQuotes(kStyle), "null"},
      {"stylePath(\"null\")", inQuotes(kStyle), "null"},
      {"stylePath('Null')", inQuotes(kStyle), "null"},
      {"STYLEPATH(\"nUlL\")", inQuotes(kStyle), "null"},
      {"stylePath(\"NULLx\")", "\"NULLx\"", "\"NULLx\""},
      {"stylePath(\"NUL\")", "\"NUL\"", "\"NUL\""},
      {"stylePath(\" NULL\")", "\" NULL\"", "\" NULL\""},
      {"stylePath(\"\")", "\"\"", "\"\""},
      {"stylePath(\"/a, (b) 'c'\")", "\"/a, (b) 'c'\"", "\"/a, (b) 'c'\""},
      {"stylePath()", std::nullopt, nullptr},
      {"stylePath(\"NULL\"", std::nullopt, nullptr},
      {"stylePath(NULL)", std::nullopt, nullptr},
      {"stylePath(\"NULL)", std::nullopt, nullptr},
  };
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control(std::string("set style ") + kStyle);
  Client client(host.port());
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.text);
    host.clearCalls();
    client.send(c.text);
    std::vector<std::string> expectedCalls;
    if (c.reply) {
      EXPECT_EQ(client.reply(), withNul(*c.reply));
      expectedCalls.push_back(std::string("stylePath(") + c.logged +
                              ") = " + *c.reply);
    } else {
      EXPECT_TRUE(client.expectSilence());
    }
    EXPECT_EQ(callsAfter(host, client), expectedCalls);
  }
}

struct FlavourCase {
  const char* name;
  const char* version;
  const char* reply;
  size_t bytes;  // on the wire, NUL included
  friend void PrintTo(const FlavourCase& c, std::ostream* out) {
    *out << c.name;
  }
};

constexpr char kLeanSummary[] =
    "<\"Main\",1,0,4,\"Main\",\"Web\",\"Mail\",\"Misc\">";
constexpr char kPlainSummary[] = "<\"Main\",1,0,4>";

class DesktopSummary : public ::testing::TestWithParam<FlavourCase> {};

// Only a Lean host gets the names of the desktops; a BB_DESKTOPINFO makes
// any host Lean from then on.
TEST_P(DesktopSummary, NamesOnlyOnLeanHosts) {
  const FlavourCase& c = GetParam();
  std::vector<std::string> args = kFourDesktops;
  args.insert(args.end(), {"--version-text", c.version});
  HostProcess host(openAccessWith(args));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("GetDesktopInfo()");
  std::string reply = client.reply();
  EXPECT_EQ(reply, withNul(c.reply));
  EXPECT_EQ(reply.size(), c.bytes);
  client.send("getdesktopinfo(whatever");
  EXPECT_EQ(client.reply(), withNul(c.reply));

  host.control("desktopinfo");
  client.send("GetDesktopInfo()");
  EXPECT_EQ(client.reply(), withNul(kLeanSummary));
  host.control("desktop 2");
  client.send("GetDesktopInfo()");
  EXPECT_EQ(client.reply(),
            withNul("<\"Mail\",1,2,4,\"Main\",\"Web\",\"Mail\",\"Misc\">"));
  EXPECT_TRUE(client.expectSilence());
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, DesktopSummary,
    ::testing::Values(
        FlavourCase{"Lean", "bbLean 1.17.1", kLeanSummary, 42},
        FlavourCase{"LeanInCapitals", "BBLEAN 1.16", kLeanSummary, 42},
        FlavourCase{"ZeroDot", "0.0.90", kPlainSummary, 15},
        FlavourCase{"Other", "bb4win 0.0.93", kPlainSummary, 15},
        FlavourCase{"LeanNotAtTheStart", "not bbLean", kPlainSummary, 15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostQueries, ZeroDesktopsEndAfterTheThirdNumber) {
  HostProcess host(
      openAccessWith({"--desktops", "", "--version-text", kLeanVersion}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("GetDesktopInfo()");
  EXPECT_EQ(client.reply(), withNul("<\"\",0,0,0>"));
  host.control("desktops One,Two");
  client.send("GetDesktopInfo()");
  EXPECT_EQ(client.reply(), withNul("<\"One\",1,0,2,\"One\",\"Two\">"));
  host.control("desktops");
  client.send("GetDesktopInfo()");
  EXPECT_EQ(client.reply(), withNul("<\"\",0,0,0>"));
  EXPECT_TRUE(client.expectSilence());
}

// 40 desktop names of 31 characters (the longest the host keeps), except
// the first two, so that a list can be made to end right at the limit.
std::vector<std::string> desktopNames(size_t firstLength, size_t secondLength) {
  std::vector<std::string> names;
  for (size_t i = 0; i < 40; ++i) {
    size_t length = i == 0 ? firstLength : i == 1 ? secondLength : 31;
    std::string name = "D" + std::to_string(i) + "-";
    names.push_back(name + filler(length - name.size()));
  }
  return names;
}

struct ExpectedSummary {
  std::string text;     // ">" included
  size_t firstLeftOut;  // index of the first name that did not fit
};

// Names are added whole while they and the closing ">" fit in 1023
// characters; the list stops at the first that does not fit.
ExpectedSummary expectedSummary(const std::vector<std::string>& names) {
  ExpectedSummary summary{
      "<\"" + names[0] + "\",1,0," + std::to_string(names.size()),
      names.size()};
  for (size_t i = 0; i < names.size(); ++i) {
    std::string piece = ",\"" + names[i] + "\"";
    if (summary.text.size() + piece.size() + 1 > kMaxReplyBytes - 1) {
      summary.firstLeftOut = i;
      break;
    }
    summary.text += piece;
  }
  summary.text += ">";
  return summary;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += (list.empty() ? "" : ",") + name;
  }
  return list;
}

TEST(HostQueries, DesktopListTooLongForTheReplyLeavesNamesOutWhole) {
  HostProcess host(openAccessWith({"--version-text", kLeanVersion}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());

  // The last name that fits ends the reply at exactly 1023 characters.
  std::vector<std::string> names = desktopNames(29, 30);
  ExpectedSummary fitting = expectedSummary(names);
  ASSERT_EQ(fitting.text.size(), kMaxReplyBytes - 1);
  host.control("desktops " + joined(names));
  client.send("GetDesktopInfo()");
  EXPECT_EQ(client.reply(), withNul(fitting.text));

  // The next name would end at 1023 characters, leaving no room for ">";
  // a short name after it would fit but is left out too.
  names = desktopNames(29, 31);
  ExpectedSummary stopping = expectedSummary(names);
  ASSERT_EQ(stopping.text.size() + names[stopping.firstLeftOut].size() + 2,
            kMaxReplyBytes - 1);
  names[stopping.firstLeftOut + 1] = "x";
  host.control("desktops " + joined(names));
  client.send("GetDesktopInfo()");
  std::string reply = client.reply();
  EXPECT_EQ(reply, withNul(stopping.text));
  EXPECT_LE(reply.size(), kMaxReplyBytes);
  EXPECT_TRUE(client.expectSilence());
}

// --- the "@" pass-through -------------------------------------------------

TEST(PassThrough, ReachesTheHostAndEverySubscriberTheSenderToo) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client sender(host.port());
  Client other(host.port());
  Client unsubscribed(host.port());
  unsubscribed.send("Unsubscribe(\"BB_BROADCAST\")");
  unsubscribed.awaitConsumed();
  for (const std::string text :
       {"@Other.Plugin do it", "@", "@Line.Ends\r\n", "@quayport.unknown"}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    host.clearCalls();
    sender.send(text);
    EXPECT_EQ(sender.reply(), withNul(text));  // forwarded, not answered
    EXPECT_EQ(other.reply(), withNul(text));
    EXPECT_TRUE(sender.expectSilence(20));
    EXPECT_TRUE(unsubscribed.expectSilence(20));
    EXPECT_EQ(host.calls(), std::vector<std::string>{
                                "Broadcast(" + operatorLiteral(text) + ")"});
  }
  // A sender that unsubscribed hears nothing of its own bro@m.
  unsubscribed.send("@From.Unsubscribed");
  EXPECT_EQ(sender.reply(), withNul("@From.Unsubscribed"));
  EXPECT_TRUE(unsubscribed.expectSilence());
}

TEST(PassThrough, RunsThePluginsOwnBroams) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("@Quayport.Listen False");
  EXPECT_EQ(client.reply(), withNul("@Quayport.Listen False"));
  EXPECT_FALSE(acceptsOn(host.port()));
  client.send("@quayport.listen true");
  EXPECT_EQ(client.reply(), withNul("@quayport.listen true"));
  EXPECT_TRUE(acceptsOn(host.port()));
  client.send("GetBBVersion()");  // the sender is served as before
  EXPECT_NE(client.reply(), "");
}

// A client's bro@m that drops the client itself: it is closed while its own
// command runs, hears nothing, and the others are served on.
TEST(PassThrough, ClientCanDropItselfAndEveryone) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Alice: 1",
                     "Quayport.auth.Bob: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client alice(host.port());
  Client bob(host.port());
  ASSERT_EQ(alice.authorize("Alice"), withNul("AUTHORIZED"));
  ASSERT_EQ(bob.authorize("Bob"), withNul("AUTHORIZED"));

  bob.send("@Quayport.Kill Bob");
  EXPECT_TRUE(bob.isClosedByPeer());
  EXPECT_TRUE(bob.expectSilence(1));
  EXPECT_EQ(alice.reply(), withNul("@Quayport.Kill Bob"));

  Client carol(host.port());  // pending: gets nothing, but is dropped too
  ASSERT_EQ(carol.authorize("Unidentified"), withNul("NOT AUTHORIZED"));
  alice.send("@Quayport.KillAll");
  EXPECT_TRUE(alice.isClosedByPeer());
  EXPECT_TRUE(alice.expectSilence(1));
  EXPECT_TRUE(carol.isClosedByPeer());
  EXPECT_TRUE(carol.expectSilence(1));

  Client later(host.port());
  EXPECT_EQ(later.authorize("Alice"), withNul("AUTHORIZED"));
}

TEST(PassThrough, WithoutMainWindowNothingIsBroadcast) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  host.clearCalls();
  host.control("fail GetBBWnd");
  client.send("@Lost.Broam");
  EXPECT_TRUE(client.expectSilence());
  EXPECT_EQ(callsAfter(host, client), std::vector<std::string>{});
  client.send("@Found.Broam");
  EXPECT_EQ(client.reply(), withNul("@Found.Broam"));
}

}  // namespace
}  // namespace e2e
