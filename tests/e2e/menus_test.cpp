// Client menus: per-client ids, every error reply, silent success, the host
// calls made, and what becomes of a client's menus when it leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

// Sends menu commands over client connections and checks both what comes back and which calls the
// host logged. Two numberings meet here: commands and replies use ids that each client counts from
// 0, while the log names menus M1, M2 and so on in order of creation across clients. Tests that
// compare a list of calls clear the log after their setup or read it whole, so an extra setup menu
// shifts the expected M numbers. Sequences of commands with their expected replies go through
// runExchanges, where nullopt stands for a command that must stay unanswered.
constexpr char kInvalidMenu[] = "ERROR: Invalid Menu ID";
constexpr char kInvalidSubmenu[] = "ERROR: Invalid Submenu ID";
constexpr char kMenuFailed[] = "ERROR: Menu creation failed";
constexpr char kItemFailed[] = "ERROR: Menu Item creation failed";

// The number ends up in the title alone: makeMenu(9) sends MakeMenu("menu 9"), and the id in the
// reply still depends on what the client already has.
std::string makeMenu(int n) {
  return "MakeMenu(\"menu " + std::to_string(n) + "\")";
}

TEST(Menus, IdsArePrivateToEachClientAndStartAtZero) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client a(host.port());
  Client b(host.port());
  a.send("MakeMenu(\"A zero\")");
  std::string first = a.reply();
  EXPECT_EQ(first, withNul("0"));
  // One digit and the closing NUL, so the terminator is part of what travels.
  EXPECT_EQ(first.size(), 2u);
  b.send("MakeMenu(\"B zero\")");
  EXPECT_EQ(b.reply(), withNul("0"));
  a.send("MakeNamedMenu(\"A one\", \"a.id\", 1)");
  EXPECT_EQ(a.reply(), withNul("1"));

  // Drops the three creations from the log, so the list compared at the end holds just what
  // follows.
  host.clearCalls();
  b.send("ShowMenu(1)");  // A's id, not B's
  // B has id 0 alone. The refused ShowMenu is also absent from the call list below, so the lookup
  // fails before the host is asked.
  EXPECT_EQ(b.reply(), withNul(kInvalidMenu));
  b.send("DelMenu(0)");  // B's own menu 0
  // Commands on two connections have no order between them. Without this wait, A's shows could be
  // logged ahead of B's deletion and the ordered comparison would fail.
  b.awaitConsumed();
  a.send("ShowMenu(0)");  // A's menu 0 is untouched
  a.send("ShowMenu(1)");
  EXPECT_TRUE(a.expectSilence());
  EXPECT_TRUE(b.expectSilence());
  // Creation order was A zero, B zero, A one, hence M1, M2, M3. B's id 0 is therefore M2, and A's
  // ids 0 and 1 are M1 and M3.
  EXPECT_EQ(callsAfter(host, a),
            (std::vector<std::string>{"DelMenu(M2)", "ShowMenu(M1)",
                                      "ShowMenu(M3)"}));
}

// One numbering scenario. Its steps assume a client without menus, so they must run on a fresh
// connection.
struct IdCase {
  const char* name;
  std::vector<Exchange> steps;
};

// Gives the opening steps of a scenario: makeMenus(3) creates three menus and expects "0", "1" and
// "2". The expected ids hold only if the client has no menus yet.
std::vector<Exchange> makeMenus(int count) {
  std::vector<Exchange> steps;
  for (int i = 0; i < count; ++i) {
    steps.push_back({makeMenu(i), std::to_string(i)});
  }
  return steps;
}

// Joins two step lists in sending order. The right operand has to be spelled as
// std::vector<Exchange>{...} in the table, because a bare braced list cannot be an operand of +.
std::vector<Exchange> operator+(std::vector<Exchange> first,
                                const std::vector<Exchange>& second) {
  // The left list was taken by value, so appending changes a copy and leaves the caller's list
  // alone.
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A new id is one more than the largest registered, 0 for none.
TEST(Menus, IdAllocation) {
  // With ids 0, 1, 2, deleting 2 leaves 1 as the largest and the next id is 2; deleting 0 leaves
  // 2, so the next is 3. After six menus, deleting 1 to 5 leaves 0 and the next is 1. An argument
  // that does not begin with a number reads as id 0, which is why DelMenu("0") removes menu 0 and
  // the ShowMenu() after it fails. In the last row, the final "0" proves that the four malformed
  // commands registered nothing.
  const std::vector<IdCase> cases = {
      {"DeletingTheLargestHandsItOutAgain",
       makeMenus(3) + std::vector<Exchange>{{"DelMenu(2)", std::nullopt},
                                            {makeMenu(9), "2"}}},
      {"DeletingTheSmallestDoesNotReuseIt",
       makeMenus(3) + std::vector<Exchange>{{"DelMenu(0)", std::nullopt},
                                            {makeMenu(9), "3"}}},
      {"DeletingAMiddleOneDoesNotReuseIt",
       makeMenus(3) + std::vector<Exchange>{{"DelMenu(1)", std::nullopt},
                                            {makeMenu(9), "3"},
                                            {"ShowMenu(1)", kInvalidMenu}}},
      {"NumberingRestartsAtZeroWhenEmpty",
       makeMenus(2) + std::vector<Exchange>{{"DelMenu(1)", std::nullopt},
                                            {"DelMenu(0)", std::nullopt},
                                            {makeMenu(9), "0"}}},
      {"NextAfterTheLargestThatRemains",
       makeMenus(6) + std::vector<Exchange>{{"DelMenu(1)", std::nullopt},
                                            {"DelMenu(2)", std::nullopt},
                                            {"DelMenu(3)", std::nullopt},
                                            {"DelMenu(4)", std::nullopt},
                                            {"DelMenu(5)", std::nullopt},
                                            {makeMenu(9), "1"}}},
      {"DeletingTwice",
       makeMenus(1) + std::vector<Exchange>{{"DelMenu(0)", std::nullopt},
                                            {"DelMenu(0)", kInvalidMenu}}},
      {"TwoDigitIds", makeMenus(13)},
      {"NamedMenusShareTheNumbering",
       makeMenus(1) +
           std::vector<Exchange>{{"MakeNamedMenu(\"n\", \"n.id\", 0)", "1"},
                                 {makeMenu(9), "2"}}},
      {"IdWithoutDigitsIsZero",
       makeMenus(1) + std::vector<Exchange>{{"ShowMenu(x)", std::nullopt},
                                            {"ShowMenu()", std::nullopt},
                                            {"DelMenu(\"0\")", std::nullopt},
                                            {"ShowMenu()", kInvalidMenu}}},
      {"SignAndBlanksBeforeTheId",
       makeMenus(2) + std::vector<Exchange>{{"DelMenu( +1)", std::nullopt},
                                            {"ShowMenu(1)", kInvalidMenu},
                                            {"ShowMenu(-1)", kInvalidMenu}}},
      {"TitleNotQuotedCreatesNothing",
       {{"MakeMenu(Title)", std::nullopt},
        {"MakeMenu(\"Title\"", std::nullopt},
        {"MakeMenu()", std::nullopt},
        {"MakeNamedMenu(\"t\", \"id\")", std::nullopt},
        {makeMenu(0), "0"}}},
  };
  // One host serves the whole table. That works because ids belong to the client, although menus
  // of earlier cases may still exist at the host.
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection per case restarts the numbering at 0; sharing one client would carry ids
    // from case to case.
    Client client(host.port());
    runExchanges(client, c.steps);
  }
}

// An id is taken only when the host returns a menu, so a failed attempt must leave the next number
// unchanged, for plain and named menus alike.
TEST(Menus, FailedCreationKeepsTheIdForTheNextOne) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  // Without a count, the order to fail covers a single call: the same command succeeds on its
  // second try below.
  host.control("fail MakeMenu");
  client.send(makeMenu(0));
  std::string reply = client.reply();
  EXPECT_EQ(reply, withNul(kMenuFailed));
  // 27 characters of text and the NUL.
  EXPECT_EQ(reply.size(), 28u);
  client.send(makeMenu(0));
  EXPECT_EQ(client.reply(), withNul("0"));
  // The count makes two calls in a row fail, matching the two rounds of the loop; the third
  // attempt gets through and receives id 1.
  host.control("fail MakeNamedMenu 2");
  for (int i = 0; i < 2; ++i) {
    client.send("MakeNamedMenu(\"n\", \"id\", 1)");
    EXPECT_EQ(client.reply(), withNul(kMenuFailed));
  }
  client.send("MakeNamedMenu(\"n\", \"id\", 1)");
  EXPECT_EQ(client.reply(), withNul("1"));
  // One failed MakeMenu and two failed MakeNamedMenu calls. The log is not cleared in this test,
  // so it covers them all.
  EXPECT_EQ(host.callsContaining("= null").size(), 3u);
  EXPECT_TRUE(client.expectSilence());
}

// One command with its expected reply and its expected effect on the host's log. Rows run in
// sequence on a single client, so a row must not add or remove a menu.
struct ErrorCase {
  const char* failing;  // host function made to fail first, or nullptr
  std::string text;
  std::optional<std::string> reply;  // nullopt: nothing at all
  // Length on the wire with the NUL, for example 22 + 1 = 23 for the invalid menu text. It is not
  // compared when no reply is expected.
  size_t bytes;
  bool hostCalled;  // a failing host call is logged "= null"
};

// Menu 0 exists; ids 5 and 6 do not.
TEST(Menus, EveryErrorReplyWithItsByteCount) {
  // MakeSubMenu(5, 6, ...) has two unknown ids and reports the menu, so the parent is looked up
  // first; the submenu error needs a valid parent, as in (0, 6, ...). Rows with a failing function
  // use valid ids, since a bad id would be refused before the host call and leave the failure
  // armed for a later row.
  const std::vector<ErrorCase> cases = {
      {nullptr, "ShowMenu(5)", kInvalidMenu, 23, false},
      {nullptr, "DelMenu(5)", kInvalidMenu, 23, false},
      {nullptr, "ShowMenu(-1)", kInvalidMenu, 23, false},
      {nullptr, "MakeSubMenu(5, 6, \"s\")", kInvalidMenu, 23, false},
      {nullptr, "MakeSubMenu(5, 0, \"s\")", kInvalidMenu, 23, false},
      {nullptr, "MakeSubMenu(0, 6, \"s\")", kInvalidSubmenu, 26, false},
      {nullptr, "MakeMenuNOP(5, \"n\")", kInvalidMenu, 23, false},
      {nullptr, "MakeMenuItem(5, \"t\", \"@c\", 1)", kInvalidMenu, 23, false},
      {nullptr, "MakeMenuItemInt(5, \"t\", \"@c\", 1, 0, 9)", kInvalidMenu, 23,
       false},
      {nullptr, "MakeMenuItemString(5, \"t\", \"@c\", \"s\")", kInvalidMenu, 23,
       false},
      {"MakeMenu", "MakeMenu(\"m\")", kMenuFailed, 28, true},
      {"MakeNamedMenu", "MakeNamedMenu(\"m\", \"i\", 0)", kMenuFailed, 28,
       true},
      {"MakeSubmenu", "MakeSubMenu(0, 0, \"s\")", kItemFailed, 33, true},
      {"MakeMenuNOP", "MakeMenuNOP(0, \"n\")", kItemFailed, 33, true},
      {"MakeMenuItem", "MakeMenuItem(0, \"t\", \"@c\", 1)", kItemFailed, 33,
       true},
      {"MakeMenuItemInt", "MakeMenuItemInt(0, \"t\", \"@c\", 1, 0, 9)",
       kItemFailed, 33, true},
      {"MakeMenuItemString", "MakeMenuItemString(0, \"t\", \"@c\", \"s\")",
       kItemFailed, 33, true},
      // Argument lists that do not parse: nothing sent, the host not asked.
      {nullptr, "MakeSubMenu(0, 0)", std::nullopt, 0, false},
      {nullptr, "MakeMenuNOP(0, n)", std::nullopt, 0, false},
      {nullptr, "MakeMenuItem(0, \"t\", \"@c\")", std::nullopt, 0, false},
      {nullptr, "MakeMenuItemInt(0, \"t\", \"@c\", 1, 0)", std::nullopt, 0,
       false},
      {nullptr, "MakeMenuItemString(0, \"t\", \"@c\")", std::nullopt, 0, false},
      {nullptr, "ShowMenu(0", std::nullopt, 0, false},
  };
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send("MakeMenu(\"base\")");
  ASSERT_EQ(client.reply(), withNul("0"));
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Arms one failure, which this row's own command uses up. The name is the host function's,
    // which can differ from the command: MakeSubmenu against MakeSubMenu.
    if (c.failing) host.control(std::string("fail ") + c.failing);
    // Removes the previous row's calls, so the checks below concern this command alone.
    host.clearCalls();
    client.send(c.text);
    if (c.reply) {
      std::string reply = client.reply();
      EXPECT_EQ(reply, withNul(*c.reply));
      EXPECT_EQ(reply.size(), c.bytes);
    }
    // After a reply, a short wait is enough to look for a surplus one. Where nothing is expected,
    // silence is the whole result and gets the full period.
    EXPECT_TRUE(client.expectSilence(c.reply ? 20 : kSilenceMs));
    std::vector<std::string> calls = callsAfter(host, client);
    if (c.hostCalled) {
      // Must be an ASSERT: the next line reads calls[0], which does not exist if the list is
      // empty.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_NE(calls[0].find("= null"), std::string::npos) << calls[0];
    } else {
      EXPECT_EQ(calls, std::vector<std::string>{});
    }
  }
  // Nothing above changed the registry: 0 is still there, 1 is next.
  client.send("ShowMenu(0)");
  client.send(makeMenu(1));
  // The preceding ShowMenu(0) is silent on success. Had menu 0 been lost, its error would arrive
  // first and be read here in place of "1".
  EXPECT_EQ(client.reply(), withNul("1"));
}

// Successful item commands, submenus and shows answer nothing; the host gets
// every argument as sent, and the items work as the desktop user sees them.
TEST(Menus, SuccessfulCommandsSendNothingAndCallTheHostWithTheirArguments) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  runExchanges(client, {{"MakeMenu(\"Main\")", "0"},
                        {"MakeNamedMenu(\"Sub\", \"quay.sub\", 0)", "1"}});
  host.clearCalls();
  runExchanges(
      client,
      {{"MakeSubMenu(0, 1, \"More, (stuff)\")", std::nullopt},
       {"MakeMenuNOP(0, \"Just a label\")", std::nullopt},
       {"MakeMenuItem(0, \"Listen\", \"@Quayport.Listen True\", 7)",
        std::nullopt},
       {"makemenuitem(0, 'Plain', '@Plain.Item', 0)", std::nullopt},
       {"MakeMenuItemInt(1, \"Volume\", \"@Vol\", -5, -10, +10)", std::nullopt},
       {"MakeMenuItemString(1, \"Name\", \"@Name\", \"it's\")", std::nullopt},
       {"ShowMenu(0)", std::nullopt},
       {"ShowMenu(0)", std::nullopt}});
  EXPECT_EQ(
      callsAfter(host, client),
      (std::vector<std::string>{
          "MakeSubmenu(M1, M2, \"More, (stuff)\") = I1",
          "MakeMenuNOP(M1, \"Just a label\") = I2",
          "MakeMenuItem(M1, \"Listen\", \"@Quayport.Listen True\", true) = I3",
          "MakeMenuItem(M1, \"Plain\", \"@Plain.Item\", false) = I4",
          "MakeMenuItemInt(M2, \"Volume\", \"@Vol\", -5, -10, 10) = I5",
          "MakeMenuItemString(M2, \"Name\", \"@Name\", \"it's\") = I6",
          "ShowMenu(M1)", "ShowMenu(M1)"}));

  // Picking an item broadcasts its command; the client hears it as a bro@m.
  // An int or string item sends its command, a blank and the value set.
  struct Pick {
    const char* command;
    const char* broam;
  } picks[] = {
      {"pick M1 I4", "@Plain.Item"},
      {"pick m1 i3", "@Quayport.Listen True"},
      {"pick M2 I5", "@Vol -5"},
      {"pick M2 I5 7", "@Vol 7"},
      {"pick M2 I5 -10", "@Vol -10"},
      {"pick M2 I6", "@Name it's"},
      {"pick M2 I6 \"two words\"", "@Name two words"},
  };
  for (const Pick& pick : picks) {
    host.control(pick.command);
    EXPECT_EQ(client.reply(), withNul(pick.broam)) << pick.command;
  }
  // The item number that `menus` shows, in its own menu; nothing is sent
  // for any of these.
  struct Refused {
    const char* command;
    const char* error;
  } refused[] = {
      {"pick M1 3", "an item is written I<n>, as menus shows it, e.g. I1"},
      {"pick M1 I5", "M1 has no item I5"},
      {"pick M9 I1", "no menu M9"},
      {"pick M1 I1", "I1 has no command"},
      {"pick M1 I2", "I2 has no command"},
      {"pick M1 I4 5", "I4 takes no value"},
      {"pick M2 I5 11", "I5 takes a number from -10 to 10"},
      {"pick M2 I5 x", "I5 takes a number from -10 to 10"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(host.controlError(r.command), r.error) << r.command;
  }
  EXPECT_TRUE(client.expectSilence());
}

// The plugin makes no check of its own on how menus hang together; the host
// copes with a menu deleted while attached and with a menu in itself.
TEST(Menus, DeletingAnAttachedMenuLeavesTheParentUsable) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  // DelMenu(1) frees the id although the menu is still attached to menu 0, so attaching it again
  // is refused as an invalid submenu. With menu 0 deleted as well, numbering restarts at 0.
  runExchanges(client, {{"MakeMenu(\"parent\")", "0"},
                        {"MakeMenu(\"child\")", "1"},
                        {"MakeSubMenu(0, 1, \"child\")", std::nullopt},
                        {"MakeSubMenu(0, 0, \"itself\")", std::nullopt},
                        {"DelMenu(1)", std::nullopt},
                        {"MakeMenuNOP(0, \"still here\")", std::nullopt},
                        {"ShowMenu(0)", std::nullopt},
                        {"MakeSubMenu(0, 1, \"gone\")", kInvalidSubmenu},
                        {"DelMenu(0)", std::nullopt},
                        {"MakeMenu(\"again\")", "0"}});
  // Covers the whole test, since the log was never cleared: no creation failed at the host, not
  // even the menu placed in itself.
  EXPECT_EQ(host.callsContaining("= null"), std::vector<std::string>{});
}

// A client that leaves, by closing or by being dropped, keeps its menus at
// the host: nothing is deleted and the items still work.
TEST(Menus, StayWithTheHostWhenTheClientLeaves) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  {
    Client closing(host.port());
    runExchanges(closing, {{"MakeMenu(\"closing\")", "0"},
                           {"MakeMenuItem(0, \"go\", \"@Closing.Go\", 0)",
                            std::nullopt}});
  }
  Client dropped(host.port());
  runExchanges(dropped, {{"MakeMenu(\"dropped\")", "0"},
                         {"MakeMenu(\"dropped too\")", "1"}});
  host.control("broam @Quayport.KillAll");
  EXPECT_TRUE(dropped.isClosedByPeer());

  Client probe(host.port());
  probe.send("AUTHORIZE x");  // accepted after both have gone
  EXPECT_EQ(probe.reply(), withNul("AUTHORIZED"));
  EXPECT_EQ(host.callsContaining("DelMenu"), std::vector<std::string>{});
  std::vector<std::string> menus;
  for (const std::string& line : host.control("menus")) {
    if (line.rfind('M', 0) == 0) menus.push_back(line);
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"M1 \"closing\"", "M2 \"dropped\"",
                                             "M3 \"dropped too\""}));
  host.control("pick M1 I1");
  EXPECT_EQ(probe.reply(), withNul("@Closing.Go"));
}

// Only clients still connected when the plugin ends lose their menus, each
// client's smallest id first. The calls happen after the operator interfaces
// have closed, so they are read from the host's call-log file.
TEST(Menus, DeletedWhenThePluginEndsForConnectedClientsOnly) {
  HostOptions options = openAccessOptions();
  // The relative file name resolves in the host's own directory, where the log is opened below.
  options.extraArgs = {"--call-log", "calls.log"};
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  {
    Client gone(host.port());
    runExchanges(gone, {{"MakeMenu(\"gone\")", "0"}});
  }
  Client first(host.port());
  // These become M2, M3 and M4, as M1 went to the client that left. Deleting id 1 removes M3 while
  // the host is still running.
  runExchanges(first, {{"MakeMenu(\"a0\")", "0"},
                       {"MakeMenu(\"a1\")", "1"},
                       {"MakeMenu(\"a2\")", "2"},
                       {"DelMenu(1)", std::nullopt}});
  Client second(host.port());
  runExchanges(second, {{"MakeMenu(\"b0\")", "0"}});
  Client probe(host.port());
  runExchanges(probe, {{"AUTHORIZE x", "AUTHORIZED"}});  // all have arrived
  // Has to come before the file is read, because the remaining deletions are made while the plugin
  // shuts down.
  ASSERT_NO_FATAL_FAILURE(host.stop());

  std::vector<std::string> deletions;
  // If the file cannot be opened, the loop reads nothing and the comparison fails on an empty
  // list.
  std::ifstream log(host.dir() + "/calls.log");
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("DelMenu(", 0) == 0) deletions.push_back(line);
  }
  // M1 "gone" stays; M3 was deleted by its client; M2, M4, then M5.
  EXPECT_EQ(deletions,
            (std::vector<std::string>{"DelMenu(M3)", "DelMenu(M2)",
                                      "DelMenu(M4)", "DelMenu(M5)"}));
}

}  // namespace
}  // namespace e2e
