// The plugin's own bro@ms, sent by the desktop user through the host:
// listening on, off or toggled, and dropping clients by name or all at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

// One row of the listening tests. A fresh host starts in the state `listeningBefore`, gets the
// bro@ms in order, and is examined once more after the last of them, so states in between are not
// checked.
struct ListenCase {
  const char* name;
  bool listeningBefore;  // from listenOnStart
  std::vector<std::string> broams;
  bool listeningAfter;
  friend void PrintTo(const ListenCase& c, std::ostream* out) {
    *out << c.name;
  }
};

// Each row runs with a host of its own, so no row inherits the listening state another one left.
class ListenBroam : public ::testing::TestWithParam<ListenCase> {};

// Whether the host accepts on its port `index`, seen the way a client sees
// it: by connecting. While the host does not listen there, another program
// on the machine may bind that port (ports are reserved only until the host
// starts), so a connection that succeeds counts only when the port is one
// the host listens on.
bool hostAcceptsOn(const HostProcess& host, int index) {
  if (!acceptsOn(host.port(index))) return false;
  for (const Endpoint& endpoint : host.listeners()) {
    if (endpoint.port == host.port(index)) return true;
  }
  std::cout << "[e2e] another program accepts on port " << host.port(index)
            << "\n";
  return false;
}

// Listening is observed on each of the two configured endpoints.
TEST_P(ListenBroam, CharacterAtIndexSeventeenDecides) {
  const ListenCase& c = GetParam();
  HostProcess host;
  host.options().rcLines = {"Quayport.requireAuth: false",
                            std::string("quayport.listenOnStart: ") +
                                (c.listeningBefore ? "true" : "false"),
                            "Quayport.bind: 127.0.0.1:{port1}",
                            "Quayport.bind: 127.0.0.1:{port2}"};
  ASSERT_NO_FATAL_FAILURE(host.start());
  for (int index : {1, 2}) {
    ASSERT_EQ(hostAcceptsOn(host, index), c.listeningBefore) << index;
  }
  for (const std::string& broam : c.broams) host.control(broamCommand(broam));
  for (int index : {1, 2}) {
    EXPECT_EQ(hostAcceptsOn(host, index), c.listeningAfter) << index;
  }
}

// "@Quayport.Listen" fills indexes 0 to 15, so in "@Quayport.Listen True" index 16 is the blank
// and index 17 the 'T'. A text too short to have an index 17 toggles, as "@Quayport.ListenX" does.
// There, t or T means on, f or F means off, and other characters change nothing:
// "@Quayport.ListenTrue" has 'r' at 17 and two blanks put a blank there, while
// "@Quayport.Listen-f" has 'f' and stops.
INSTANTIATE_TEST_SUITE_P(
    ListenTexts, ListenBroam,
    ::testing::Values(
        ListenCase{"KeyAloneStarts", false, {"@Quayport.Listen"}, true},
        ListenCase{"KeyAloneStops", true, {"@Quayport.Listen"}, false},
        ListenCase{"ToggledTwiceListensAgain",
                   true,
                   {"@Quayport.Listen", "@Quayport.Listen"},
                   true},
        ListenCase{"KeyAndBlankToggles", true, {"@Quayport.Listen "}, false},
        ListenCase{
            "KeyAndAnyOneCharacterToggles", false, {"@Quayport.ListenX"}, true},
        ListenCase{"TrueStarts", false, {"@Quayport.Listen True"}, true},
        ListenCase{"TrueTwiceChangesNothing",
                   true,
                   {"@Quayport.Listen True", "@Quayport.Listen True"},
                   true},
        ListenCase{"SingleLowerT", false, {"@Quayport.Listen t"}, true},
        ListenCase{"AnyWordWithT", false, {"@Quayport.Listen Tomorrow"}, true},
        ListenCase{"FalseStops", true, {"@Quayport.Listen False"}, false},
        ListenCase{
            "FalseWhenStopped", false, {"@Quayport.Listen False"}, false},
        ListenCase{"SingleCapitalF", true, {"@Quayport.Listen F"}, false},
        ListenCase{"KeyInLowerCase", true, {"@quayport.listen false"}, false},
        ListenCase{
            "IndexSixteenIsNotExamined", true, {"@Quayport.Listen-f"}, false},
        ListenCase{"NoBlankBeforeTrue", false, {"@Quayport.ListenTrue"}, false},
        ListenCase{"NoBlankBeforeFalse", true, {"@Quayport.ListenFalse"}, true},
        ListenCase{"TwoBlanks", false, {"@Quayport.Listen  True"}, false},
        ListenCase{"Yes", false, {"@Quayport.Listen yes"}, false},
        ListenCase{"Zero", true, {"@Quayport.Listen 0"}, true},
        ListenCase{"KeyNotAtTheStart", true, {" @Quayport.Listen"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Clients in accept order. Pending ones are "Unidentified" and hear nothing.
const std::vector<std::pair<std::string, std::string>> kKillClients = {
    {"pending 1", ""}, {"Alice", "Alice"}, {"Bob 1", "Bob"},
    {"Bob 2", "Bob"},  {"Carol", "Carol"}, {"pending 2", ""},
};

// One bro@m and the clients it must close. Labels are used because a name cannot tell "Bob 1" from
// "Bob 2"; a label has to match kKillClients exactly, or its client is expected to stay.
struct KillCase {
  const char* name;
  const char* broam;
  std::vector<std::string> dropped;  // labels of kKillClients
  friend void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }
};

class KillBroam : public ::testing::TestWithParam<KillCase> {};

// Dropped clients are closed without a byte; every allowed client that
// remains hears the bro@m; pending ones stay connected and hear nothing.
TEST_P(KillBroam, DropsTheRightClientsAndForwardsToTheRest) {
  const KillCase& c = GetParam();
  HostOptions options;
  // The stored entries decide the three names, so no prompt holds up the setup.
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Alice: 1",
                     "Quayport.auth.Bob: 1", "Quayport.auth.Carol: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  // The map owns the connections and keeps them open until the test ends. It sorts by label, so
  // loops that need accept order go through kKillClients instead.
  std::map<std::string, std::unique_ptr<Client>> clients;
  for (const auto& [label, name] : kKillClients) {
    auto client = std::make_unique<Client>(host.port());
    // Every client is answered, so all are in the list, in this order.
    if (name.empty()) {
      ASSERT_EQ(client->authorize("Unidentified"), withNul("NOT AUTHORIZED"));
    } else {
      ASSERT_EQ(client->authorize(name), withNul("AUTHORIZED"));
    }
    clients[label] = std::move(client);
  }
  host.control(broamCommand(c.broam));

  for (const auto& [label, name] : kKillClients) {
    SCOPED_TRACE(label);
    Client& client = *clients[label];
    bool dropped =
        std::find(c.dropped.begin(), c.dropped.end(), label) != c.dropped.end();
    if (dropped) {
      EXPECT_TRUE(client.isClosedByPeer());
      EXPECT_TRUE(client.expectSilence(1));
    } else if (name.empty()) {
      EXPECT_TRUE(client.expectSilence(20));
      // Silence alone would not show that the connection still works; an answer to another attempt
      // does, and leaves the client pending.
      EXPECT_EQ(client.authorize("Unidentified"), withNul("NOT AUTHORIZED"));
    } else {
      // The text is compared whole, so the trailing blank of "@Quayport.Kill Alice " must arrive
      // too. The silence after it shows that it was sent once.
      EXPECT_EQ(client.reply(), withNul(c.broam));
      EXPECT_TRUE(client.expectSilence(20));
    }
  }
}

// Must list each label of kKillClients: a client added there and not here would be expected to
// survive KillAll.
const std::vector<std::string> kEveryone = {"pending 1", "Alice", "Bob 1",
                                            "Bob 2",     "Carol", "pending 2"};

// What follows "@Quayport.Kill " is compared as a whole name, ignoring case, and the earliest
// match alone is dropped: "bob" takes "Bob 1", while "Ali" and "Alice " match nobody.
// "@Quayport.KillAlice" has no blank and differs from "@Quayport.KillAll" at its 'i', so it is
// neither form. Rows with an empty list still require the allowed clients to hear the text.
INSTANTIATE_TEST_SUITE_P(
    KillTexts, KillBroam,
    ::testing::Values(
        KillCase{"ByName", "@Quayport.Kill Alice", {"Alice"}},
        KillCase{"ByNameInOtherCase", "@Quayport.Kill cAROL", {"Carol"}},
        KillCase{"KeyInOtherCase", "@quayport.KILL Alice", {"Alice"}},
        KillCase{"FirstOfTwoNamesakes", "@Quayport.Kill bob", {"Bob 1"}},
        KillCase{"UnidentifiedDropsTheEarliestPending",
                 "@Quayport.Kill Unidentified",
                 {"pending 1"}},
        KillCase{"TrailingBlankMatchesNobody", "@Quayport.Kill Alice ", {}},
        KillCase{"PrefixOfANameMatchesNobody", "@Quayport.Kill Ali", {}},
        KillCase{"EmptyNameMatchesNobody", "@Quayport.Kill ", {}},
        KillCase{"KeyWithoutBlankSelectsNothing", "@Quayport.Kill", {}},
        KillCase{"NameWithoutBlankSelectsNothing", "@Quayport.KillAlice", {}},
        KillCase{"KillAllDropsEveryone", "@Quayport.KillAll", kEveryone},
        KillCase{"KillAllIgnoresWhatFollows", "@Quayport.KillAll now",
                 kEveryone},
        KillCase{"KillAllInLowerCase", "@quayport.killall", kEveryone}),
    [](const auto& info) { return std::string(info.param.name); });

// A dropped client must leave the list at once, or the second bro@m would find the first Bob
// again.
TEST(Broams, SameKillTwiceDropsTheSecondNamesake) {
  HostOptions options;
  options.rcLines = {"Quayport.port: {port}", "Quayport.auth.Bob: 1"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client first(host.port());
  Client second(host.port());
  ASSERT_EQ(first.authorize("Bob"), withNul("AUTHORIZED"));
  ASSERT_EQ(second.authorize("Bob"), withNul("AUTHORIZED"));
  host.control("broam @Quayport.Kill Bob");
  EXPECT_TRUE(first.isClosedByPeer());
  // Reading the forwarded text here also keeps it from being taken for a reply in the silence
  // check at the end.
  EXPECT_EQ(second.reply(), withNul("@Quayport.Kill Bob"));
  host.control("broam @Quayport.Kill Bob");
  EXPECT_TRUE(second.isClosedByPeer());
  EXPECT_TRUE(second.expectSilence(1));
}

// Dropping clients leaves the listeners and the plugin as they were.
TEST(Broams, KillAllWithNoClientsOrTwiceChangesNothingElse) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  // With no client connected yet, this covers the empty list; the connection that follows shows
  // that listening went on.
  host.control("broam @Quayport.KillAll");
  Client client(host.port());
  client.send("GetBBVersion()");
  // The answer proves that the client was accepted before the next KillAll, which must therefore
  // find it.
  EXPECT_NE(client.reply(), "");
  host.control("broam @Quayport.KillAll");
  // The first KillAll emptied the list, so this one has nobody to drop.
  host.control("broam @Quayport.KillAll");
  EXPECT_TRUE(client.isClosedByPeer());
  Client later(host.port());
  later.send("MakeMenu(\"fresh\")");
  EXPECT_EQ(later.reply(), withNul("0"));
  // A client that never sent AUTHORIZE still goes by "Unidentified", even though its commands are
  // run here.
  host.control("broam @Quayport.Kill Unidentified");
  EXPECT_TRUE(later.isClosedByPeer());
  EXPECT_TRUE(acceptsOn(host.port()));
}

}  // namespace
}  // namespace e2e
