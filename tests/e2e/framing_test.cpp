// Framed connections: after Framing("NUL") every NUL ends a text wherever the
// writes split the stream, and every text gets exactly one reply, in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

constexpr char kVersion[] = "bbLean 1.17.1 (e2e)";
constexpr char kFramedName[] = "\"NUL\"";
// In a byte-by-byte run, every this many bytes the test waits until the host
// has read everything (slow under wine, where it is a pause).
constexpr size_t kBytesBetweenPauses = 331;

HostOptions framingOptions() {
  HostOptions options = openAccessWith({"--version-text", kVersion});
  options.extraFiles.push_back({"data.rc", {"kept: yes"}});
  return options;
}

// Asks for framed mode and checks the answer.
void enterFramed(Client& client) {
  client.send(withNul("Framing(\"NUL\")"));
  ASSERT_EQ(client.reply(), withNul(kFramedName));
}

// The texts of `steps`, each with its NUL, back to back.
std::string stream(const std::vector<Exchange>& steps) {
  std::string bytes;
  for (const Exchange& step : steps) bytes += withNul(step.text);
  return bytes;
}

// One row per command (in the order the commands' state needs), then the
// texts that name no command or do not parse. Menus are the connection's
// own, so every connection that runs the table gets the same replies.
std::vector<Exchange> commandRows() {
  return {
      {"GetBBVersion()", "\"bbLean 1.17.1 (e2e)\""},
      {"GetOSInfo()", "\"Framed OS\""},
      {"stylePath(\"/given\")", "\"/given\""},
      {"@Framing.Test", "OK"},
      {"AUTHORIZE anyone", "AUTHORIZED"},
      {"WriteString(\"data.rc\", \"s:\", \"text\")", "OK"},
      {"WriteInt(\"data.rc\", \"i:\", -5)", "OK"},
      {"WriteBool(\"data.rc\", \"b:\", 1)", "OK"},
      {"WriteColor(\"data.rc\", \"c:\", 255)", "OK"},
      {"ReadString(\"data.rc\", \"s:\", \"none\")", "\"text\""},
      {"ReadInt(\"data.rc\", \"i:\", 0)", "-5"},
      {"ReadBool(\"data.rc\", \"b:\", 0)", "1"},
      {"ReadColor(\"data.rc\", \"c:\", \"#000000\")", "255"},
      {"ReadValue(\"data.rc\", \"kept:\", -1)", "<\"yes\" , -1>"},
      {"MakeMenu(\"Top\")", "0"},
      {"MakeNamedMenu(\"Named\", \"framing.named\", 1)", "1"},
      {"MakeMenuItem(0, \"Item\", \"@Framing.Item\", 0)", "OK"},
      {"MakeMenuItemInt(0, \"Int\", \"@Framing.Int\", 5, 0, 10)", "OK"},
      {"MakeMenuItemString(0, \"Str\", \"@Framing.Str\", \"x\")", "OK"},
      {"MakeMenuNOP(0, \"Nop\")", "OK"},
      {"MakeSubMenu(0, 1, \"Sub\")", "OK"},
      {"MakeSubMenu(0, 7, \"Sub\")", "ERROR: Invalid Submenu ID"},
      {"ShowMenu(0)", "OK"},
      {"ShowMenu(9)", "ERROR: Invalid Menu ID"},
      {"DelMenu(1)", "OK"},
      {"DelMenu(1)", "ERROR: Invalid Menu ID"},
      {"Subscribe(\"BB_RECONFIGURE\")", "OK"},
      {"Unsubscribe(\"bb_reconfigure\")", "OK"},
      {"Subscribe(\"BB_NOTHING\")", "ERROR: bad arguments"},
      {"Unsubscribe(\"\")", "ERROR: bad arguments"},
      {"Framing(\"NUL\")", "\"NUL\""},
      {"QuayportInfo()",
       "\"Quayport " QUAYPORT_VERSION " Framing:NUL,READ QuayportInfo\""},
      {"Framing(\"LINES\")", "ERROR: bad arguments"},
      {"Framing(NUL)", "ERROR: bad arguments"},
      {"GetBBVersion", "ERROR: unknown command"},
      {" GetBBVersion()", "ERROR: unknown command"},
      {"", "ERROR: unknown command"},
      {"ReadInt(\"data.rc\", \"i:\"", "ERROR: bad arguments"},
      {"MakeMenu(Top)", "ERROR: bad arguments"},
      {std::string(1024, 'x'), "ERROR: too long"},
      {std::string(1023, 'x'), "ERROR: unknown command"},
      {"getbbwnd()", "GetBBWnd"},  // checked by its shape below
  };
}

// The next text that is not a notification; notifications (they begin with
// "@" or "[BB_", which no reply does) are added to `notes`.
std::string nextReply(Client& client, std::vector<std::string>& notes) {
  for (int skipped = 0; skipped < 16; ++skipped) {
    std::string text = client.reply();
    if (text.rfind('@', 0) != 0 && text.rfind("[BB_", 0) != 0) return text;
    notes.push_back(text);
  }
  return "";
}

// GetBBWnd's number is the host's: that row is checked for a decimal number,
// the others byte for byte.
void expectTableReplies(Client& client, const std::vector<Exchange>& rows,
                        std::vector<std::string>& notes) {
  for (const Exchange& row : rows) {
    std::string reply = nextReply(client, notes);
    if (*row.reply == "GetBBWnd") {
      ASSERT_GT(reply.size(), 1u);
      EXPECT_EQ(reply.back(), '\0');
      EXPECT_EQ(reply.find_first_not_of("-0123456789"), reply.size() - 1)
          << reply;
      continue;
    }
    EXPECT_EQ(reply, withNul(*row.reply)) << "for " << row.text.substr(0, 40);
  }
  EXPECT_TRUE(client.expectSilence());
}

enum class Split { kOnePerWrite, kAllInOneWrite, kByteByByte };

struct SplitCase {
  const char* name;
  Split split;
};

class FramedSplits : public ::testing::TestWithParam<SplitCase> {};

// The same texts bring the same replies and the same effects however the
// writes split them.
TEST_P(FramedSplits, EveryTextGetsItsOneReplyInOrder) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("set os Framed OS");
  Client client(host.port());
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  std::vector<Exchange> rows = commandRows();
  switch (GetParam().split) {
    case Split::kOnePerWrite:
      for (const Exchange& row : rows) client.sendNow(withNul(row.text));
      break;
    case Split::kAllInOneWrite:
      client.sendNow(stream(rows));
      break;
    case Split::kByteByByte: {
      // Now and then the host has read everything so far, so texts surely
      // end and begin inside reads.
      std::string bytes = stream(rows);
      for (size_t i = 0; i < bytes.size(); ++i) {
        client.sendNow(bytes.substr(i, 1));
        if (i % kBytesBetweenPauses == 0) client.awaitConsumed();
      }
      break;
    }
  }
  std::vector<std::string> notes;
  expectTableReplies(client, rows, notes);
  // The pass-through's bro@m came back to the subscribers (this client is
  // one from the start) as a notification between the replies.
  EXPECT_EQ(notes, std::vector<std::string>{withNul("@Framing.Test")});
  EXPECT_EQ(host.callsContaining("ShowMenu").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FramedSplits,
    ::testing::Values(SplitCase{"OnePerWrite", Split::kOnePerWrite},
                      SplitCase{"AllInOneWrite", Split::kAllInOneWrite},
                      SplitCase{"ByteByByte", Split::kByteByByte}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      return std::string(info.param.name);
    });

// Framing("READ") answers in framed mode and returns to read framing: one
// read is one text again, and a silent command answers nothing.
TEST(Framing, ReadReturnsToReadFraming) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  client.sendNow(withNul("Framing(\"read\")"));
  EXPECT_EQ(client.reply(), withNul("\"READ\""));
  client.send(withNul("GetBBVersion()") + withNul("GetBBVersion()"));
  EXPECT_EQ(client.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  EXPECT_TRUE(client.expectSilence());
  runExchanges(client, {{"WriteInt(\"data.rc\", \"i:\", 1)", std::nullopt},
                        {"Framing(\"LINES\")", std::nullopt},
                        {"Nothing()", std::nullopt},
                        {"Framing(\"READ\")", "\"READ\""},
                        {"Framing(\"NUL\")", "\"NUL\""}});
  client.sendNow(withNul("WriteInt(\"data.rc\", \"i:\", 2)"));
  EXPECT_EQ(client.reply(), withNul("OK"));
}

// The bytes after Framing("NUL")'s NUL in the same read are framed already;
// those after Framing("READ")'s NUL are one read-framing text.
TEST(Framing, SwitchTakesEffectAtTheNextByte) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  client.send(withNul("Framing(\"NUL\")") + withNul("ShowMenu(0)") +
              withNul("Framing(\"READ\")") + withNul("GetBBVersion()") +
              withNul("GetBBVersion()"));
  EXPECT_EQ(client.reply(), withNul(kFramedName));
  EXPECT_EQ(client.reply(), withNul("ERROR: Invalid Menu ID"));
  EXPECT_EQ(client.reply(), withNul("\"READ\""));
  EXPECT_EQ(client.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  EXPECT_TRUE(client.expectSilence());
}

// Before the gate Framing is a text like any other: an undecided client gets
// nothing for it, a refused one "NOT AUTHORIZED", and neither is framed.
TEST(Framing, IsNoCommandBeforeTheGate) {
  HostProcess host;  // requireAuth on; the desktop user answers No
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client undecided(host.port());
  undecided.send(withNul("Framing(\"NUL\")"));
  EXPECT_TRUE(undecided.expectSilence());
  Client refused(host.port());
  EXPECT_EQ(refused.authorize("framing-refused"), withNul("NOT AUTHORIZED"));
  refused.send(withNul("Framing(\"NUL\")"));
  EXPECT_EQ(refused.reply(), withNul("NOT AUTHORIZED"));
  refused.send(withNul("GetBBVersion()") + withNul("GetBBVersion()"));
  EXPECT_EQ(refused.reply(), withNul("NOT AUTHORIZED"));
  EXPECT_TRUE(refused.expectSilence());
}

// A framed client that a text of its own drops (KillAll) gets the replies of
// the texts before it and nothing after it.
TEST(Framing, ClientDroppedByItsTextGetsNothingMore) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  client.sendNow(withNul("GetBBVersion()") + withNul("@Quayport.KillAll") +
                 withNul("GetBBVersion()"));
  EXPECT_EQ(client.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  EXPECT_TRUE(client.isClosedByPeer());
  Client next(host.port());
  next.send("GetBBVersion()");
  EXPECT_EQ(next.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
}

// While the shell's thread is busy the texts pile up in the socket; every
// one of them still runs, in order, and is answered.
TEST(Framing, TextsSentWhileTheShellIsBusyAllRun) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  host.controlLater("sleep 400");
  for (const char* value : {"a", "b", "c"}) {
    client.sendNow(withNul(std::string("WriteString(\"data.rc\", \"") + value +
                           ":\", \"" + value + "\")"));
  }
  client.sendNow(withNul("WriteString(\"data.rc\")"));
  host.awaitLater();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.reply(), withNul("OK"));
  EXPECT_EQ(client.reply(), withNul("ERROR: bad arguments"));
  client.sendNow(withNul("ReadString(\"data.rc\", \"a:\", \"-\")") +
                 withNul("ReadString(\"data.rc\", \"b:\", \"-\")") +
                 withNul("ReadString(\"data.rc\", \"c:\", \"-\")"));
  for (const char* value : {"\"a\"", "\"b\"", "\"c\""}) {
    EXPECT_EQ(client.reply(), withNul(value));
  }
}

// Host notifications keep their bytes and come between replies; a client
// tells them apart by their first bytes.
TEST(Framing, NotificationsComeBetweenReplies) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  client.sendNow(withNul("Subscribe(\"BB_RECONFIGURE\")") +
                 withNul("Subscribe(\"BB_DESKTOPINFO\")"));
  EXPECT_EQ(client.reply(), withNul("OK"));
  EXPECT_EQ(client.reply(), withNul("OK"));
  host.control("reconfigure");
  host.control("desktopinfo");
  client.sendNow(withNul("GetBBVersion()"));
  EXPECT_EQ(client.reply(), withNul("[BB_RECONFIGURE]"));
  std::string desktop = client.reply();
  EXPECT_EQ(desktop.rfind("[BB_DESKTOPINFO <", 0), 0u) << desktop;
  EXPECT_EQ(client.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  EXPECT_TRUE(client.expectSilence());
}

// A listening socket of the test's own on 127.0.0.1:port, so the plugin's
// bind of it fails; -1 when it cannot be had.
int holdPort(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// A text of its own that nests message handling (the bind-failure message
// that "@Quayport.Listen True" opens) holds the client's later texts: they
// wait in the socket and run, in order, once it has returned.
TEST(Framing, LaterTextsWaitWhileATextNestsMessageHandling) {
  HostOptions options = framingOptions();
  options.rcLines = {"Quayport.requireAuth: false",
                     "Quayport.bind: 127.0.0.1:{port1}",
                     "Quayport.bind: 127.0.0.1:{port2}"};
  options.prompt = "ask";
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port(1));
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  client.sendNow(withNul("@Quayport.Listen False"));
  EXPECT_EQ(client.reply(), withNul("@Quayport.Listen False"));
  EXPECT_EQ(client.reply(), withNul("OK"));
  int held = holdPort(host.port(2));
  ASSERT_GE(held, 0);
  client.sendNow(withNul("@Quayport.Listen True"));
  std::vector<std::vector<std::string>> open = host.awaitOpenPrompts(1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].at(1), kBindFailureCaption);
  client.sendNow(withNul("GetBBVersion()") + withNul("ShowMenu(3)"));
  Client other(host.port(1));
  other.send("GetBBVersion()");
  EXPECT_EQ(other.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  EXPECT_TRUE(client.expectSilence());
  host.control("answer ok");
  EXPECT_EQ(client.reply(), withNul("@Quayport.Listen True"));
  EXPECT_EQ(client.reply(), withNul("OK"));
  EXPECT_EQ(client.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  EXPECT_EQ(client.reply(), withNul("ERROR: Invalid Menu ID"));
  EXPECT_TRUE(client.expectSilence());
  close(held);
}

// A text of more than 1023 bytes is answered once and skipped to its NUL,
// however it is split; the stream stays in step.
TEST(Framing, TooLongTextIsSkippedToItsNul) {
  HostProcess host(framingOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  ASSERT_NO_FATAL_FAILURE(enterFramed(client));
  std::string longText =
      "WriteString(\"data.rc\", \"long:\", \"" + std::string(3000, 'y') + "\")";
  client.sendNow(longText.substr(0, 1000));
  client.awaitConsumed();
  client.sendNow(longText.substr(1000, 1500));
  client.awaitConsumed();
  client.sendNow(withNul(longText.substr(2500)) + withNul("GetBBVersion()"));
  EXPECT_EQ(client.reply(), withNul("ERROR: too long"));
  EXPECT_EQ(client.reply(), withNul("\"bbLean 1.17.1 (e2e)\""));
  client.sendNow(withNul("ReadString(\"data.rc\", \"long:\", \"none\")"));
  EXPECT_EQ(client.reply(), withNul("\"none\""));
  EXPECT_TRUE(client.expectSilence());
}

}  // namespace
}  // namespace e2e
