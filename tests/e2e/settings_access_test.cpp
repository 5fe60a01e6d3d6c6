// Settings access: reads answer the host's value as text, writes answer
// nothing and reach the file; ReadValue's position; overlong values.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/command_support.h"

namespace e2e {
namespace {

// Line numbers matter to ReadValue on a Lean host: "list" is on lines 7, 9
// and 10 (counted from 0).
const std::vector<std::string> kDataLines = {
    "flag: true",                         // 0
    "off: false",                         // 1
    "count: -42",                         // 2
    "big: 2147483647",                    // 3
    "quote: say \"hi\" to 'them', (ok)",  // 4
    "blue: #0000ff",                      // 5
    "white: #FFFFFF",                     // 6
    "list: one",                          // 7
    "other: x",                           // 8
    "list: two",                          // 9
    "list: three",                        // 10
};

// Gives the host a data.rc with the lines above, on top of open access. Extra arguments choose,
// for example, the version text the host reports.
HostOptions dataOptions(std::vector<std::string> extraArgs = {}) {
  HostOptions options = openAccessWith(std::move(extraArgs));
  options.extraFiles.push_back({"data.rc", kDataLines});
  return options;
}

// Numbers are read as far as they make sense: the default 0x10 gives 0 because reading stops at
// the x, and True gives 0 because it has no digits, while 7 and -1 both count as true. Command
// names ignore case and text after the closing parenthesis is ignored, but a missing parenthesis
// or comma makes the command fail to parse.
TEST(SettingsAccess, ReadsAnswerTheHostsValueAsText) {
  HostProcess host(dataOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  // Colours come back as decimal numbers with red in the lowest byte. So #0000ff is 0xff0000, or
  // 16711680, and #ff0000 is 255. A default that is no colour gives 0. An expected std::nullopt
  // means that no reply may come.
  runExchanges(
      client,
      {
          {"ReadBool(\"data.rc\", \"flag:\", 0)", "1"},
          {"ReadBool(\"data.rc\", \"off:\", 1)", "0"},
          {"ReadBool(\"data.rc\", \"missing:\", 7)", "1"},
          {"ReadBool(\"data.rc\", \"missing:\", -1)", "1"},
          {"ReadBool(\"data.rc\", \"missing:\", True)", "0"},
          {"ReadInt(\"data.rc\", \"count:\", 0)", "-42"},
          {"ReadInt(\"data.rc\", \"big:\", 0)", "2147483647"},
          {"ReadInt(\"data.rc\", \"missing:\", -7)", "-7"},
          {"ReadInt(\"data.rc\", \"missing:\",  +9)", "9"},
          {"ReadInt(\"data.rc\", \"missing:\", 0x10)", "0"},
          {"ReadInt('data.rc', 'count:', 0)", "-42"},
          {"readint(\"data.rc\", \"count:\", 0) trailing", "-42"},
          {"ReadString(\"data.rc\", \"quote:\", \"\")",
           "\"say \"hi\" to 'them', (ok)\""},
          {"ReadString(\"data.rc\", \"missing:\", \"fall, back\")",
           "\"fall, back\""},
          {"ReadString(\"data.rc\", \"missing:\", \"\")", "\"\""},
          {"ReadColor(\"data.rc\", \"blue:\", \"#000000\")", "16711680"},
          {"ReadColor(\"data.rc\", \"white:\", \"#000000\")", "16777215"},
          {"ReadColor(\"data.rc\", \"missing:\", \"#ff0000\")", "255"},
          {"ReadColor(\"data.rc\", \"missing:\", \"nonsense\")", "0"},
          // Argument lists that do not parse answer nothing.
          {"ReadInt(\"data.rc\", \"count:\")", std::nullopt},
          {"ReadInt(\"data.rc\" \"count:\", 0)", std::nullopt},
          {"ReadBool(data.rc, flag:, 1)", std::nullopt},
          {"ReadString(\"data.rc\", \"quote:\", \"x\"", std::nullopt},
          {"ReadColor(\"data.rc\", \"blue:\")", std::nullopt},
          {"ReadValue(\"data.rc\", \"list:\")", std::nullopt},
          {"ReadValue(\"data.rc\", \"list:\", 0", std::nullopt},
      });
}

// The version text decides how the host treats the position, so each case pairs a version with the
// exchanges expected from it.
struct ValueCase {
  const char* name;
  const char* version;
  std::vector<Exchange> steps;
  friend void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }
};

class ReadValuePosition : public ::testing::TestWithParam<ValueCase> {};

// The position goes to the host by reference and comes back as the host
// left it; -1 means none and always comes back as -1.
TEST_P(ReadValuePosition, ReplyCarriesValueAndPosition) {
  // Each case needs its own host, since the version text is fixed when the host starts.
  HostProcess host(dataOptions({"--version-text", GetParam().version}));
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  runExchanges(client, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, ReadValuePosition,
    ::testing::Values(
        // The host moves a line index past the line found.
        ValueCase{
            "LeanLineIndex",
            "bbLean 1.17.1",
            {{"ReadValue(\"data.rc\", \"list:\", 0)", "<\"one\" , 8>"},
             {"ReadValue(\"data.rc\", \"list:\", 8)", "<\"two\" , 10>"},
             {"ReadValue(\"data.rc\", \"list:\", 10)", "<\"three\" , 11>"},
             {"ReadValue(\"data.rc\", \"list:\", 11)", "<\"\" , 11>"},
             {"ReadValue(\"data.rc\", \"list:\", -1)", "<\"one\" , -1>"},
             {"ReadValue(\"data.rc\", \"missing:\", 0)", "<\"\" , 0>"},
             {"ReadValue(\"data.rc\", \"missing:\", -1)", "<\"\" , -1>"}}},
        // The host takes an occurrence number and leaves it alone.
        ValueCase{
            "OtherOccurrence",
            "bb4win 0.0.93",
            {{"ReadValue(\"data.rc\", \"list:\", 0)", "<\"one\" , 0>"},
             {"ReadValue(\"data.rc\", \"list:\", 2)", "<\"three\" , 2>"},
             {"ReadValue(\"data.rc\", \"list:\", 3)", "<\"\" , 3>"},
             {"ReadValue(\"data.rc\", \"list:\", -1)", "<\"one\" , -1>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsAccess, NullTextsFromTheHostGiveEmptyValues) {
  struct Case {
    const char* function;
    const char* text;
    const char* reply;
  };
  const std::vector<Case> cases = {
      {"ReadString", "ReadString(\"data.rc\", \"quote:\", \"dflt\")", "\"\""},
      {"ReadValue", "ReadValue(\"data.rc\", \"list:\", 9)", "<\"\" , 9>"},
      {"ReadValue", "ReadValue(\"data.rc\", \"list:\", -1)", "<\"\" , -1>"},
  };
  HostProcess host(dataOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The failure is set up anew before each command, for the function that command calls.
    host.control(std::string("fail ") + c.function);
    client.send(c.text);
    EXPECT_EQ(client.reply(), withNul(c.reply));
  }
  // No further reply may follow, so each failed lookup was answered exactly once.
  EXPECT_TRUE(client.expectSilence());
}

// Values too long for a reply are cut so the reply keeps its shape and
// fills the 1024-byte buffer exactly.
TEST(SettingsAccess, OverlongValuesAreCutKeepingTheShape) {
  // 1021 characters, two quotes and the closing NUL make exactly 1024 bytes, so this value
  // survives whole.
  const std::string exact = filler(1021);
  // One character more than fits, so just the last one is lost. This catches a limit that is off
  // by one.
  const std::string over = filler(1022, 'A');
  const std::string huge = filler(4000);
  HostOptions options = openAccessOptions();
  options.extraFiles.push_back({"long.rc",
                                {"exact: " + exact, "over: " + over,
                                 "huge: " + huge, "fits: " + filler(1014)}});
  HostProcess host(options);
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  const std::vector<Exchange> steps = {
      {"ReadString(\"long.rc\", \"exact:\", \"\")", "\"" + exact + "\""},
      {"ReadString(\"long.rc\", \"over:\", \"\")",
       "\"" + over.substr(0, 1021) + "\""},
      {"ReadString(\"long.rc\", \"huge:\", \"\")",
       "\"" + huge.substr(0, 1021) + "\""},
      // "<\"", "\" , ", "-1" and ">" leave 1014 characters for the value.
      {"ReadValue(\"long.rc\", \"fits:\", -1)",
       "<\"" + filler(1014) + "\" , -1>"},
      {"ReadValue(\"long.rc\", \"huge:\", -1)",
       "<\"" + huge.substr(0, 1014) + "\" , -1>"},
      {"ReadValue(\"long.rc\", \"huge:\", 0)",
       "<\"" + huge.substr(0, 1015) + "\" , 3>"},
      {"ReadValue(\"long.rc\", \"huge:\", 1000000)", "<\"\" , 1000000>"},
  };
  // The steps are sent by hand because the size of each reply is checked too. Every step here
  // expects a reply, so step.reply can be dereferenced. The last one starts far beyond the end of
  // the file and gets an empty value with its position unchanged.
  for (const Exchange& step : steps) {
    client.send(step.text);
    std::string reply = client.reply();
    EXPECT_EQ(reply, withNul(*step.reply)) << step.text;
    EXPECT_LE(reply.size(), kMaxReplyBytes) << step.text;
  }
  EXPECT_TRUE(client.expectSilence());
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so a caller
// needs at least one check for text that must be present.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes never answer, whether or not they parse; the host gets the parsed
// values, and reads of the same keys give them back.
TEST(SettingsAccess, WritesSendNothingAndReachTheFile) {
  // The default in each later read differs from the value stored, so a write that was lost would
  // show. "none:" is read with default 9 and must give the stored 0, while "bad:" was never
  // written and must give its default, "unset".
  HostProcess host(openAccessOptions());
  ASSERT_NO_FATAL_FAILURE(host.start());
  Client client(host.port());
  // Clears the calls made during start-up, because the list below is compared whole.
  host.clearCalls();
  runExchanges(
      client,
      {
          {"WriteBool(\"out.rc\", \"flag:\", 1)", std::nullopt},
          {"WriteBool(\"out.rc\", \"word:\", True)", std::nullopt},
          {"WriteInt(\"out.rc\", \"count:\", -3)", std::nullopt},
          {"WriteInt(\"out.rc\", \"none:\", abc)", std::nullopt},
          {"WriteString(\"out.rc\", \"text:\", \"hi, (there) 'q'\")",
           std::nullopt},
          {"WriteColor(\"out.rc\", \"colour:\", 16711680)", std::nullopt},
          {"writecolor('out.rc', 'red:', 255)", std::nullopt},
          // These do not parse: no host call.
          {"WriteString(\"out.rc\", \"bad:\", \"x\"", std::nullopt},
          {"WriteInt(out.rc, bad:, 5)", std::nullopt},
          {"WriteBool(\"out.rc\", \"bad:\")", std::nullopt},
          {"WriteColor(\"out.rc\", \"bad:\", 5", std::nullopt},
      });
  // Eleven commands lead to seven host calls. True and abc are not numbers but still parse, as
  // false and 0. The four writes to "bad:" do not parse, for want of a closing parenthesis, of
  // quotes or of a value, and must not reach the host at all.
  EXPECT_EQ(callsAfter(host, client),
            (std::vector<std::string>{
                "WriteBool(\"out.rc\", \"flag:\", true)",
                "WriteBool(\"out.rc\", \"word:\", false)",
                "WriteInt(\"out.rc\", \"count:\", -3)",
                "WriteInt(\"out.rc\", \"none:\", 0)",
                "WriteString(\"out.rc\", \"text:\", \"hi, (there) 'q'\")",
                "WriteColor(\"out.rc\", \"colour:\", 16711680)",
                "WriteColor(\"out.rc\", \"red:\", 255)",
            }));
  std::string file = readFile(host.dir() + "/out.rc");
  EXPECT_NE(file.find("hi, (there) 'q'"), std::string::npos) << file;
  // Both colour writes pass through the host's number form: 16711680 is 0xff0000 with blue in the
  // highest byte, which the file holds as #0000ff.
  EXPECT_NE(file.find("#0000ff"), std::string::npos) << file;
  // Every write that does not parse uses the key "bad:", so one search covers all four. The two
  // checks before it make sure that the file was really read.
  EXPECT_EQ(file.find("bad"), std::string::npos) << file;

  // The next reply after the writes belongs to the first read.
  runExchanges(
      client,
      {
          {"ReadBool(\"out.rc\", \"flag:\", 0)", "1"},
          {"ReadBool(\"out.rc\", \"word:\", 1)", "0"},
          {"ReadInt(\"out.rc\", \"count:\", 0)", "-3"},
          {"ReadInt(\"out.rc\", \"none:\", 9)", "0"},
          {"ReadString(\"out.rc\", \"text:\", \"\")", "\"hi, (there) 'q'\""},
          {"ReadColor(\"out.rc\", \"colour:\", \"#000000\")", "16711680"},
          {"ReadColor(\"out.rc\", \"red:\", \"#000000\")", "255"},
          {"ReadString(\"out.rc\", \"bad:\", \"unset\")", "\"unset\""},
      });
}

}  // namespace
}  // namespace e2e
