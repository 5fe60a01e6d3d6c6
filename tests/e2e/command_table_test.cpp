// The command table seen from a client: every name reaches its own command
// in any letter case, and a text that begins with no name is ignored.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

constexpr char kVersion[] = "bbLean 1.17.1 (e2e)";

HostOptions tableOptions() {
  HostOptions options =
      openAccessWith({"--version-text", kVersion, "--desktops", "Main,Web"});
  options.extraFiles.push_back({"data.rc",
                                {"flag: true", "count: -42", "text: v",
                                 "colour: #ff0000", "list: one"}});
  return options;
}

// Host menus and items are numbered across the whole run; the log lines
// are compared with those numbers replaced by '#'.
std::string withoutHandleNumbers(const std::string& line) {
  static const std::regex kHandle("\\b([MI])[0-9]+\\b");
  return std::regex_replace(line, kHandle, "$1#");
}

std::vector<std::string> normalizedCalls(HostProcess& host, Client& client) {
  std::vector<std::string> lines;
  for (const std::string& line : callsAfter(host, client)) {
    lines.push_back(withoutHandleNumbers(line));
  }
  return lines;
}

struct Entry {
  const char* name;  // as registered
  const char* rest;
  std::optional<std::string> reply;
  std::vector<std::string> calls;  // host-call log, handle numbers as '#'
  const char* operatorAfter = nullptr;
};

// One row per registered name, in registration order (DelMenu twice, so
// each round ends with no menus). Each row's effect is its command's alone.
std::vector<Entry> entries(const std::string& window) {
  return {
      {"GetBBVersion(", ")", "\"" + std::string(kVersion) + "\"", {}},
      {"GetBBWnd(", ")", window, {}},
      {"GetOSInfo(", ")", "\"Test OS\"", {}},
      {"GetDesktopInfo(", ")", "<\"Main\",1,0,2,\"Main\",\"Web\">", {}},
      {"MakeMenu(", "\"m\")", "0", {"MakeMenu(\"m\") = M#"}},
      {"MakeNamedMenu(",
       "\"n\", \"id\", 1)",
       "1",
       {"MakeNamedMenu(\"n\", \"id\", true) = M#"}},
      {"ShowMenu(", "0)", std::nullopt, {"ShowMenu(M#)"}},
      {"MakeMenuNOP(",
       "0, \"nop\")",
       std::nullopt,
       {"MakeMenuNOP(M#, \"nop\") = I#"}},
      {"MakeSubMenu(",
       "0, 1, \"sub\")",
       std::nullopt,
       {"MakeSubmenu(M#, M#, \"sub\") = I#"}},
      {"MakeMenuItem(",
       "0, \"item\", \"@i\", 1)",
       std::nullopt,
       {"MakeMenuItem(M#, \"item\", \"@i\", true) = I#"}},
      // These arguments would parse for MakeMenuItem as well, so running
      // the shorter command here would show in the log.
      {"MakeMenuItemInt(",
       "0, \"int\", \"@n\", 5, 0, 9)",
       std::nullopt,
       {"MakeMenuItemInt(M#, \"int\", \"@n\", 5, 0, 9) = I#"}},
      {"MakeMenuItemString(",
       "0, \"str\", \"@s\", \"init\")",
       std::nullopt,
       {"MakeMenuItemString(M#, \"str\", \"@s\", \"init\") = I#"}},
      {"DelMenu(", "1)", std::nullopt, {"DelMenu(M#)"}},
      {"DelMenu(", "0)", std::nullopt, {"DelMenu(M#)"}},
      {"stylePath(", "\"x\")", "\"x\"", {"stylePath(\"x\") = \"x\""}},
      {"ReadBool(", "\"data.rc\", \"flag:\", 0)", "1", {}},
      {"ReadInt(", "\"data.rc\", \"count:\", 0)", "-42", {}},
      {"ReadString(", "\"data.rc\", \"text:\", \"\")", "\"v\"", {}},
      {"ReadColor(", "\"data.rc\", \"colour:\", \"#000000\")", "255", {}},
      {"ReadValue(", "\"data.rc\", \"list:\", -1)", "<\"one\" , -1>", {}},
      {"WriteBool(",
       "\"out.rc\", \"b:\", 1)",
       std::nullopt,
       {"WriteBool(\"out.rc\", \"b:\", true)"}},
      {"WriteInt(",
       "\"out.rc\", \"i:\", 7)",
       std::nullopt,
       {"WriteInt(\"out.rc\", \"i:\", 7)"}},
      {"WriteString(",
       "\"out.rc\", \"s:\", \"t\")",
       std::nullopt,
       {"WriteString(\"out.rc\", \"s:\", \"t\")"}},
      {"WriteColor(",
       "\"out.rc\", \"c:\", 255)",
       std::nullopt,
       {"WriteColor(\"out.rc\", \"c:\", 255)"}},
      {"Subscribe(",
       "\"BB_RECONFIGURE\")",
       "[BB_RECONFIGURE]",
       {},
       "reconfigure"},
      {"Unsubscribe(", "\"BB_RECONFIGURE\")", std::nullopt, {}, "reconfigure"},
      {"AUTHORIZE ", "x", "AUTHORIZED", {}},
      {"@", "probe", "@probe", {"Broadcast(\"@probe\")"}},
  };
}

std::string inCase(std::string text, int (*convert)(int)) {
  for (char& c : text) {
    c = static_cast<char>(convert(static_cast<unsigned char>(c)));
  }
  return text;
}

TEST(CommandTable, EveryNameReachesItsOwnCommandInAnyLetterCase) {
  HostProcess host(tableOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("set os Test OS");
  Client client(host.port());
  client.send("GetBBWnd()");
  std::string window = client.reply();
  ASSERT_FALSE(window.empty());
  window.pop_back();

  const std::vector<Entry> table = entries(window);
  for (auto convert : {::tolower, ::toupper}) {
    for (const Entry& entry : table) {
      std::string text = inCase(entry.name, convert) + entry.rest;
      SCOPED_TRACE(text);
      host.clearCalls();
      client.send(text);
      if (entry.operatorAfter) {
        // The operator's command travels on another connection: it must
        // not overtake the text.
        client.awaitConsumed();
        host.control(entry.operatorAfter);
      }
      if (entry.reply) {
        EXPECT_EQ(client.reply(), withNul(*entry.reply));
      } else {
        EXPECT_TRUE(
            client.expectSilence(entry.operatorAfter ? kSilenceMs : 20));
      }
      EXPECT_EQ(normalizedCalls(host, client), entry.calls);
    }
  }
  EXPECT_TRUE(client.expectSilence());
}

// Texts that begin with no registered name: nothing is sent, the host is
// not called, and the connection answers the next command as before.
TEST(CommandTable, TextsThatBeginWithNoNameAreIgnored) {
  const std::vector<std::string> texts = {
      "GetBBVersion",
      " GetBBVersion()",
      "GetBB",
      "xGetBBVersion()",
      "Get BBVersion()",
      "GetBBVersion)",
      "\r\nGetBBVersion()",
      std::string("\0GetBBVersion()", 15),  // the NUL ends the text at once
      "AUTHORIZE",
      "AUTHORIZEx",
      "MakeMenu",
      "MakeMenu \"m\")",
      "MakeMenuItemI(0, \"t\", \"@c\", 1)",
      "Subscribe \"BB_BROADCAST\"",
      "WriteInt",
      "stylepath",
      "Quayport.Listen",
      "(",
      "\xff\xfe",
  };
  HostProcess host(tableOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  host.clearCalls();
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    client.send(text);
    client.send("GetBBVersion()");
    EXPECT_EQ(client.reply(), withNul("\"" + std::string(kVersion) + "\""));
  }
  EXPECT_TRUE(client.expectSilence());
  EXPECT_EQ(callsAfter(host, client), std::vector<std::string>{});
}

// Only the beginning of a text selects the command; the rest, other command
// names included, is the command's own business.
TEST(CommandTable, OnlyTheBeginningOfATextCounts) {
  HostProcess host(tableOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  host.control("set os Test OS");
  Client client(host.port());
  const std::string version = "\"" + std::string(kVersion) + "\"";
  runExchanges(client, {
                           {"GetBBVersion(", version},
                           {"GetBBVersion()GetOSInfo()", version},
                           {"GetOSInfo(GetBBVersion()", "\"Test OS\""},
                           {"@GetBBVersion()", "@GetBBVersion()"},
                           {"aUtHoRiZe GetBBVersion()", "AUTHORIZED"},
                       });
}

}  // namespace
}  // namespace e2e
