/*
 * Feeds single operator lines to parseOperatorLine and checks the fields of the OperatorCommand it
 * fills. Lines that should be accepted go through parsed(), which hands the parser a new command
 * each time, so nothing carries over from one line to the next. Lines that should be refused call
 * the parser directly, because there the return value and the message are what counts. The table
 * loops print the input line on failure, which is how a failing row is found.
 */
#include "host/operator_command.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace quayhost {
namespace {

// Uses EXPECT_TRUE because ASSERT_TRUE cannot return from a function that has a result. After a
// failed parse the caller's checks still run, on whatever the parser left in the command.
OperatorCommand parsed(const std::string& line) {
  OperatorCommand command;
  std::string error;
  EXPECT_TRUE(parseOperatorLine(line, &command, &error))
      << line << ": " << error;
  return command;
}

// Empty, blank and # lines are accepted as kIgnore rather than refused. Letter case and
// surrounding blanks do not matter to the verb, and "calls clear" has a verb of its own instead of
// an argument.
TEST(OperatorCommandTest, PlainCommands) {
  const struct {
    const char* line;
    Verb verb;
  } cases[] = {
      {"", Verb::kIgnore},
      {"   \t", Verb::kIgnore},
      {"# a comment", Verb::kIgnore},
      {"help", Verb::kHelp},
      {"quit", Verb::kQuit},
      {"  QUIT  ", Verb::kQuit},
      {"reconfigure", Verb::kReconfigure},
      {"desktopinfo", Verb::kDesktopInfo},
      {"prompts", Verb::kPrompts},
      {"menus", Verb::kMenus},
      {"status", Verb::kStatus},
      {"calls", Verb::kCalls},
      {"calls clear", Verb::kCallsClear},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.line).verb, c.verb) << c.line;
  }
}

// One blank after the word is dropped and the rest is kept byte for byte, so two blanks before
// "two" leave one, and the trailing blank stays. Text in quotes is decoded first. A line whose
// first nonblank character is @ needs no verb.
TEST(OperatorCommandTest, BroamTextIsTakenAsItStandsOrDecoded) {
  const struct {
    const char* line;
    const char* text;
  } cases[] = {
      {"broam @Quayport.Listen True", "@Quayport.Listen True"},
      {"broam  two blanks ", " two blanks "},
      {"broam \"@a\\r\\nb\\x7f\"", "@a\r\nb\x7f"},
      {"@Quayport.KillAll", "@Quayport.KillAll"},
      {"  @x y ", "@x y "},
      {"broam \"\\\"quoted\\\"\"", "\"quoted\""},
  };
  for (const auto& c : cases) {
    OperatorCommand command = parsed(c.line);
    EXPECT_EQ(command.verb, Verb::kBroam) << c.line;
    EXPECT_EQ(command.text, c.text) << c.line;
  }
}

TEST(OperatorCommandTest, CommandsWithArguments) {
  OperatorCommand command = parsed("desktop 3");
  EXPECT_EQ(command.verb, Verb::kDesktop);
  EXPECT_EQ(command.number, 3);

  // An empty item between commas is kept, so later names hold their position: four names, the
  // third empty.
  command = parsed("desktops Main,Web,,Mail");
  EXPECT_EQ(command.verb, Verb::kDesktops);
  EXPECT_EQ(command.names,
            (std::vector<std::string>{"Main", "Web", "", "Mail"}));
  // No argument and a quoted empty text both mean an empty list, not a list of one empty name.
  EXPECT_TRUE(parsed("desktops").names.empty());
  EXPECT_TRUE(parsed("desktops \"\"").names.empty());
  // Decoding comes before splitting: \x2c is a comma, so it separates names too, and the blank
  // after it belongs to the second name.
  EXPECT_EQ(parsed("desktops \"a\\x2c b\"").names,
            (std::vector<std::string>{"a", " b"}));

  command = parsed("answer yes");
  EXPECT_EQ(command.answer, IDYES);
  // 0 stands for no number given; the mistakes test refuses an explicit "answer yes 0", so the two
  // cannot be confused.
  EXPECT_EQ(command.number, 0);
  command = parsed("answer NO 12");
  EXPECT_EQ(command.answer, IDNO);
  EXPECT_EQ(command.number, 12);
  EXPECT_EQ(parsed("answer ok").answer, IDOK);

  command = parsed("pick M12 0");
  EXPECT_EQ(command.verb, Verb::kPick);
  EXPECT_EQ(command.menu, 12u);
  EXPECT_EQ(command.number, 0);

  // The function name matches in any letter case but is stored in one fixed spelling. The number
  // is 1 when left out, and an explicit 0 is accepted.
  command = parsed("fail makemenu");
  EXPECT_EQ(command.text, "MakeMenu");
  EXPECT_EQ(command.number, 1);
  EXPECT_EQ(parsed("fail GetBBVersion 0").number, 0);

  command = parsed("set version 0.70 beta");
  EXPECT_EQ(command.target, SetTarget::kVersion);
  EXPECT_EQ(command.text, "0.70 beta");
  command = parsed("set style \"\"");
  EXPECT_EQ(command.target, SetTarget::kStyle);
  EXPECT_EQ(command.text, "");
  // The blank after "os" is enough to give an empty text, while "set version" with nothing after
  // the word is refused below.
  command = parsed("set os ");
  EXPECT_EQ(command.target, SetTarget::kOs);
  EXPECT_EQ(command.text, "");
}

TEST(OperatorCommandTest, MistakesAreErrorsWithAMessage) {
  for (const char* line : {"frobnicate",
                           "quit now",
                           "broam",
                           "broam \"unterminated",
                           "broam \"\\x00\"",
                           "desktop",
                           "desktop -1",
                           "desktop x",
                           "desktop 1 2",
                           "answer",
                           "answer maybe",
                           "answer yes 0",
                           "answer yes x",
                           "answer yes 1 2",
                           "pick 1 0",
                           "pick M 0",
                           "pick Mx 0",
                           "pick M1",
                           "pick M1 -1",
                           "fail",
                           "fail NoSuchFunction",
                           "fail MakeMenu -1",
                           "fail MakeMenu 99999999999",
                           "set",
                           "set version",
                           "set colour x",
                           "calls everything",
                           "status now",
                           "desktops \"x"}) {
    // A new command and error for each line, so a message left by an earlier line cannot satisfy
    // the check that this one has its own.
    OperatorCommand command;
    std::string error;
    EXPECT_FALSE(parseOperatorLine(line, &command, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
}  // namespace quayhost
