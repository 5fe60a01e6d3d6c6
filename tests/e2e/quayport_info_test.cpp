// QuayportInfo(): the plugin's version and opt-in features, asked for by a
// client past the gate, in either framing; nothing changes for a client that
// never asks.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

const std::string kInfo =
    "\"Quayport " QUAYPORT_VERSION " Framing:NUL,READ QuayportInfo\"";

// In read framing the answer is one text with its NUL; the name is matched
// as the protocol's names are (letter case ignored, a prefix of the text),
// and what follows the name is not looked at, as for GetBBVersion().
TEST(QuayportInfo, AnswersInReadFraming) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  runExchanges(client, {{"QuayportInfo()", kInfo},
                        {"quayportinfo()", kInfo},
                        {"QUAYPORTINFO() trailing", kInfo},
                        {"QuayportInfo", std::nullopt},
                        {" QuayportInfo()", std::nullopt},
                        {"QuayportInfo()", kInfo}});
}

// Framed, the same text is the command's one reply, and it changes neither
// the framing nor what the next text gets.
TEST(QuayportInfo, IsOneReplyWhenFramed) {
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send(withNul("Framing(\"NUL\")"));
  ASSERT_EQ(client.reply(), withNul("\"NUL\""));
  client.sendNow(withNul("QuayportInfo()") + withNul("QuayportInfo") +
                 withNul("ShowMenu(0)") + withNul("QuayportInfo()"));
  EXPECT_EQ(client.reply(), withNul(kInfo));
  EXPECT_EQ(client.reply(), withNul("ERROR: unknown command"));
  EXPECT_EQ(client.reply(), withNul("ERROR: Invalid Menu ID"));
  EXPECT_EQ(client.reply(), withNul(kInfo));
  EXPECT_TRUE(client.expectSilence());
}

// Before the gate it is a text like any other: nothing for an undecided
// client, "NOT AUTHORIZED" for a refused one; once allowed it answers.
TEST(QuayportInfo, IsNoCommandBeforeTheGate) {
  HostOptions options;  // requireAuth on
  options.prompt = "ask";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client undecided(host.port());
  undecided.send(withNul("QuayportInfo()"));
  EXPECT_TRUE(undecided.expectSilence());
  undecided.send(withNul("AUTHORIZE info-allowed"));
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  host.control("answer yes");
  EXPECT_EQ(undecided.reply(), withNul("AUTHORIZED"));
  runExchanges(undecided, {{"QuayportInfo()", kInfo}});

  Client refused(host.port());
  refused.send(withNul("AUTHORIZE info-refused"));
  ASSERT_EQ(host.awaitOpenPrompts(1).size(), 1u);
  host.control("answer no");
  EXPECT_EQ(refused.reply(), withNul("NOT AUTHORIZED"));
  runExchanges(refused, {{"QuayportInfo()", "NOT AUTHORIZED"}});
}

}  // namespace
}  // namespace e2e
