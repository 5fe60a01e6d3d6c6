// Subscriptions: which host messages reach a client after the texts it sent.
// The commands themselves never answer.
#include <gtest/gtest.h>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

const std::string kReconfigure = "[BB_RECONFIGURE]";
const std::string kDesktop = "[BB_DESKTOPINFO <\"Main\",1,0,2>]";
const std::string kBroam = "@Probe.Subscriptions";

struct SubscriptionCase {
  const char* name;
  std::vector<std::string> texts;     // sent by the client, in order
  std::vector<std::string> received;  // of the three messages, in this order
};

// The three host messages go out in the order reconfigure, desktop, bro@m,
// so each client's expected texts are listed in that order.
const std::vector<SubscriptionCase> kCases = {
    {"NewClientHearsBroamsOnly", {}, {kBroam}},
    {"Reconfigure", {"Subscribe(\"BB_RECONFIGURE\")"}, {kReconfigure, kBroam}},
    {"NameInLowerCase", {"Subscribe(\"bb_desktopinfo\")"}, {kDesktop, kBroam}},
    {"NameInMixedCase",
     {"Subscribe(\"Bb_ReConFigure\")"},
     {kReconfigure, kBroam}},
    {"CommandInOtherCase",
     {"SUBSCRIBE(\"BB_RECONFIGURE\")"},
     {kReconfigure, kBroam}},
    {"SingleQuotes", {"Subscribe('BB_RECONFIGURE')"}, {kReconfigure, kBroam}},
    {"AllThree",
     {"Subscribe(\"BB_DESKTOPINFO\")", "Subscribe(\"BB_RECONFIGURE\")"},
     {kReconfigure, kDesktop, kBroam}},
    {"TwiceDeliversOnce",
     {"Subscribe(\"BB_RECONFIGURE\")", "Subscribe(\"BB_RECONFIGURE\")"},
     {kReconfigure, kBroam}},
    {"TwiceIsOneEntryOneUnsubscribeRemovesIt",
     {"Subscribe(\"BB_RECONFIGURE\")", "Subscribe(\"BB_RECONFIGURE\")",
      "Unsubscribe(\"BB_RECONFIGURE\")"},
     {kBroam}},
    {"TextAfterTheParenthesisIgnored",
     {"Subscribe(\"BB_RECONFIGURE\") and more"},
     {kReconfigure, kBroam}},
    {"TrailingBlankInsideQuotes", {"Subscribe(\"BB_RECONFIGURE \")"}, {kBroam}},
    {"LeadingBlankInsideQuotes", {"Subscribe(\" BB_RECONFIGURE\")"}, {kBroam}},
    {"PrefixOfAName", {"Subscribe(\"BB_RECONF\")"}, {kBroam}},
    {"NameWithMore", {"Subscribe(\"BB_RECONFIGUREX\")"}, {kBroam}},
    {"MessageNumberIsNoName", {"Subscribe(\"10103\")"}, {kBroam}},
    {"MissingClosingParenthesis", {"Subscribe(\"BB_RECONFIGURE\""}, {kBroam}},
    {"Unquoted", {"Subscribe(BB_RECONFIGURE)"}, {kBroam}},
    {"NoArgument", {"Subscribe()"}, {kBroam}},
    // A double-quoted value anywhere later wins over a single-quoted one.
    {"DoubleQuotesTakePrecedence",
     {"Subscribe('BB_RECONFIGURE') \"BB_DESKTOPINFO\")"},
     {kDesktop, kBroam}},
    {"UnsubscribeBroadcast", {"Unsubscribe(\"BB_BROADCAST\")"}, {}},
    {"UnsubscribeInLowerCaseSingleQuotes", {"unsubscribe('bb_broadcast')"}, {}},
    {"SubscribeAgainResumes",
     {"Unsubscribe(\"BB_BROADCAST\")", "Subscribe(\"BB_BROADCAST\")"},
     {kBroam}},
    {"UnsubscribeAbsentChangesNothing",
     {"Unsubscribe(\"BB_DESKTOPINFO\")"},
     {kBroam}},
    {"UnsubscribeMissingParenthesis",
     {"Unsubscribe(\"BB_BROADCAST\""},
     {kBroam}},
    {"UnsubscribeTrailingBlank", {"Unsubscribe(\"BB_BROADCAST \")"}, {kBroam}},
    {"UnsubscribeLeavesTheOthers",
     {"Subscribe(\"BB_RECONFIGURE\")", "Subscribe(\"BB_DESKTOPINFO\")",
      "Unsubscribe(\"BB_RECONFIGURE\")"},
     {kDesktop, kBroam}},
    {"EmptiedListHearsNothing",
     {"Subscribe(\"BB_RECONFIGURE\")", "Unsubscribe(\"BB_RECONFIGURE\")",
      "Unsubscribe(\"BB_BROADCAST\")"},
     {}},
};

// One client per case on one host; every client hears the same three host
// messages, so a case that leaks into another shows up as an extra text.
TEST(Subscriptions, RulesForNamesAndArguments) {
  HostProcess host(openAccessWith({"--desktops", "Main,Web"}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  std::vector<std::unique_ptr<Client>> clients;
  for (const SubscriptionCase& c : kCases) {
    clients.push_back(std::make_unique<Client>(host.port()));
    for (const std::string& text : c.texts) clients.back()->send(text);
    clients.back()->awaitConsumed();
  }
  for (auto& client : clients) EXPECT_TRUE(client->expectSilence(20));

  host.control("reconfigure");
  host.control("desktopinfo");
  host.control(broamCommand(kBroam));
  for (size_t i = 0; i < kCases.size(); ++i) {
    SCOPED_TRACE(kCases[i].name);
    for (const std::string& text : kCases[i].received) {
      EXPECT_EQ(clients[i]->reply(), withNul(text));
    }
    EXPECT_TRUE(clients[i]->expectSilence(20));
  }
}

// Subscriptions stay with the client across a reconfiguration, which
// rebuilds the listeners but leaves connections alone.
TEST(Subscriptions, SurviveReconfiguration) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("Subscribe(\"BB_RECONFIGURE\")");
  client.send("Unsubscribe(\"BB_BROADCAST\")");
  client.awaitConsumed();
  for (int round = 0; round < 3; ++round) {
    host.control("reconfigure");
    EXPECT_EQ(client.reply(), withNul(kReconfigure)) << round;
  }
  host.control(broamCommand(kBroam));
  EXPECT_TRUE(client.expectSilence());
}

}  // namespace
}  // namespace e2e
