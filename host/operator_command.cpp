/*
 * Parses one operator line in stages. parseOperatorLine resets the command, deals with empty
 * lines, comments and the @ shorthand, then looks for a verb without arguments in a table. What
 * remains goes to parseWithArguments, which sets the verb and then reads its arguments, through a
 * parser of their own where they need more work. The verb and some fields may thus be set although
 * the parse fails, so a caller must check the result before using the command. The lists of
 * function names and help lines at the end are fixed text.
 */
#include "host/operator_command.h"

#include <climits>

#include "host/ascii.h"
#include "host/desktops.h"
#include "host/text_escape.h"
#include "platform/platform.h"

namespace quayhost {
namespace {

// Trims the front only; trailing blanks stay and become part of a TEXT argument.
std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Gives views into `text`, not copies, so the line must outlive them. The loop skips blanks before
// each word and stops when nothing is left, so no word is ever empty.
std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  for (text = skipBlanks(text); !text.empty(); text = skipBlanks(text)) {
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) ++end;
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

// Decimal digits only, at most INT_MAX.
bool parseCount(std::string_view text, int* value) {
  // Ten digits are enough for INT_MAX and keep the sum far below the limit of long long. Empty
  // text is refused here, since the loop would otherwise let it through as 0.
  if (text.empty() || text.size() > 10) return false;
  long long number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > INT_MAX) return false;
  *value = static_cast<int>(number);
  return true;
}

// A TEXT argument: taken as it stands, or decoded when it begins with a
// double quote.
bool parseText(std::string_view text, std::string* out, std::string* error) {
  // Only a quote in first place starts a literal; a quote further on is ordinary text, as in `say
  // "hi"`.
  if (!text.empty() && text.front() == '"') {
    return unquoteText(text, out, error);
  }
  out->assign(text);
  return true;
}

// Lets a parser set its message and return false in one statement.
bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

// On success `words` holds at least `least` entries, so the callers may index that many without
// another check. The "usage: " prefix is added here, so `usage` is passed without it.
bool expectWords(const std::vector<std::string_view>& words, size_t least,
                 size_t most, std::string_view usage, std::string* error) {
  if (words.size() < least || words.size() > most) {
    return fail(error, "usage: " + std::string(usage));
  }
  return true;
}

bool parseAnswer(const std::vector<std::string_view>& words,
                 OperatorCommand* command, std::string* error) {
  static constexpr char kUsage[] = "answer yes|no|ok [ID]";
  if (!expectWords(words, 1, 2, kUsage, error)) return false;
  if (equalsIgnoringCase(words[0], "yes")) {
    command->answer = IDYES;
  } else if (equalsIgnoringCase(words[0], "no")) {
    command->answer = IDNO;
  } else if (equalsIgnoringCase(words[0], "ok")) {
    command->answer = IDOK;
  } else {
    // The word count was right but the word was not, so the same usage text is built by hand.
    return fail(error, std::string("usage: ") + kUsage);
  }
  // The ID is read only if present; otherwise `number` stays 0 from the reset in
  // parseOperatorLine, meaning the newest box. For that reason a written 0 is refused.
  if (words.size() == 2 &&
      (!parseCount(words[1], &command->number) || command->number == 0)) {
    return fail(error, "message box ID must be a positive number");
  }
  return true;
}

bool parsePick(const std::vector<std::string_view>& words,
               OperatorCommand* command, std::string* error) {
  if (!expectWords(words, 2, 2, "pick M<n> INDEX", error)) return false;
  int menu = 0;
  // The length is tested first so that at least one character follows the letter. "M3" gives 3;
  // "M" and "Mx" get the message below.
  if (words[0].size() < 2 || (words[0][0] != 'M' && words[0][0] != 'm') ||
      !parseCount(words[0].substr(1), &menu)) {
    return fail(error, "a menu is written M<n>, e.g. M1");
  }
  command->menu = static_cast<uint64_t>(menu);
  if (!parseCount(words[1], &command->number)) {
    return fail(error, "INDEX must be a number from 0");
  }
  return true;
}

bool parseFail(const std::vector<std::string_view>& words,
               OperatorCommand* command, std::string* error) {
  if (!expectWords(words, 1, 2, "fail FUNCTION [COUNT]", error)) return false;
  // Empty text marks "not found" after the loop. A match stores the list's spelling, so `fail
  // getbbwnd` yields "GetBBWnd".
  command->text.clear();
  for (const std::string& name : failableFunctions()) {
    if (equalsIgnoringCase(words[0], name)) command->text = name;
  }
  if (command->text.empty()) {
    std::string message =
        "cannot make " + std::string(words[0]) + " fail; FUNCTION is one of";
    // The names come from the list that is searched above, so the message follows when the list
    // changes.
    for (const std::string& name : failableFunctions()) message += " " + name;
    return fail(error, message);
  }
  // A missing COUNT means one call; a COUNT of 0 is accepted as well.
  command->number = 1;
  if (words.size() == 2 && !parseCount(words[1], &command->number)) {
    return fail(error, "COUNT must be a number from 0");
  }
  return true;
}

bool parseSet(std::string_view rest, OperatorCommand* command,
              std::string* error) {
  // Holds the whole message, prefix included, because it goes straight to fail and not through
  // expectWords.
  static constexpr char kUsage[] = "usage: set version|os|style TEXT";
  // Extra blanks before the target are dropped, but after it only one blank is. `set os  X`
  // therefore stores " X" with its leading blank.
  rest = skipBlanks(rest);
  size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  std::string_view target = rest.substr(0, end);
  if (equalsIgnoringCase(target, "version")) {
    command->target = SetTarget::kVersion;
  } else if (equalsIgnoringCase(target, "os")) {
    command->target = SetTarget::kOs;
  } else if (equalsIgnoringCase(target, "style")) {
    command->target = SetTarget::kStyle;
  } else {
    return fail(error, kUsage);
  }
  // Must come before the substr below, which throws when its start lies past the end. A target
  // followed by one blank passes and gives an empty text.
  if (end == rest.size()) return fail(error, kUsage);
  return parseText(rest.substr(end + 1), &command->text, error);
}

// The text after the command word and the one blank that ends it.
std::string_view textAfterWord(std::string_view line, size_t wordEnd) {
  // When the word ends the line there is no blank to skip, and substr would throw. "broam" gives
  // an empty view, "broam x" gives "x".
  return wordEnd < line.size() ? line.substr(wordEnd + 1) : std::string_view();
}

// Works from two views of the same arguments: `rest` keeps blanks as typed for the TEXT verbs,
// `words` serves the verbs whose arguments are single words.
bool parseWithArguments(std::string_view word, std::string_view line,
                        size_t wordEnd, OperatorCommand* command,
                        std::string* error) {
  std::string_view rest = textAfterWord(line, wordEnd);
  std::vector<std::string_view> words = splitWords(rest);
  if (equalsIgnoringCase(word, "broam")) {
    command->verb = Verb::kBroam;
    if (!parseText(rest, &command->text, error)) return false;
    // `broam` alone reaches this with an empty text, and the usage message is the result.
    return !command->text.empty() || fail(error, "usage: broam TEXT");
  }
  if (equalsIgnoringCase(word, "set")) {
    command->verb = Verb::kSet;
    return parseSet(rest, command, error);
  }
  if (equalsIgnoringCase(word, "desktops")) {
    command->verb = Verb::kDesktops;
    std::string list;
    if (!parseText(rest, &list, error)) return false;
    // Decoding comes before cutting, so one pair of quotes encloses the whole list and not a
    // single name. An empty list is accepted.
    command->names = splitDesktopNames(list);
    return true;
  }
  if (equalsIgnoringCase(word, "desktop")) {
    command->verb = Verb::kDesktop;
    if (!expectWords(words, 1, 1, "desktop N", error)) return false;
    return parseCount(words[0], &command->number) ||
           fail(error, "N must be a number from 0");
  }
  if (equalsIgnoringCase(word, "answer")) {
    command->verb = Verb::kAnswer;
    return parseAnswer(words, command, error);
  }
  if (equalsIgnoringCase(word, "pick")) {
    command->verb = Verb::kPick;
    return parsePick(words, command, error);
  }
  if (equalsIgnoringCase(word, "fail")) {
    command->verb = Verb::kFail;
    return parseFail(words, command, error);
  }
  if (equalsIgnoringCase(word, "calls")) {
    // One command word leads to two verbs: a bare `calls` lists, and one with arguments is taken
    // as the clearing form, whose word is checked below.
    if (words.empty()) {
      command->verb = Verb::kCalls;
      return true;
    }
    command->verb = Verb::kCallsClear;
    return (words.size() == 1 && equalsIgnoringCase(words[0], "clear")) ||
           fail(error, "usage: calls [clear]");
  }
  return fail(error, "unknown command " + quoteText(word) + " (try help)");
}

}  // namespace

// The reset at the top matters when a caller reuses a command: no field of the previous line
// survives, and lines without a command leave the verb at kIgnore.
bool parseOperatorLine(std::string_view line, OperatorCommand* command,
                       std::string* error) {
  *command = OperatorCommand();
  line = skipBlanks(line);
  if (line.empty() || line.front() == '#') return true;
  // The @ stays in the text, since it belongs to the bro@m. The rest of the line is taken
  // literally, so quotes are not decoded here.
  if (line.front() == '@') {
    command->verb = Verb::kBroam;
    command->text.assign(line);
    return true;
  }
  size_t wordEnd = 0;
  while (wordEnd < line.size() && !isBlank(line[wordEnd])) ++wordEnd;
  std::string_view word = line.substr(0, wordEnd);
  // Blanks after the word do not count, so "quit  " is still a plain command.
  bool nothingElse = splitWords(line.substr(wordEnd)).empty();

  static const struct {
    const char* word;
    Verb verb;
  } kPlainCommands[] = {
      {"help", Verb::kHelp},
      {"quit", Verb::kQuit},
      {"reconfigure", Verb::kReconfigure},
      {"desktopinfo", Verb::kDesktopInfo},
      {"prompts", Verb::kPrompts},
      {"menus", Verb::kMenus},
      {"status", Verb::kStatus},
  };
  // Runs before parseWithArguments, so that function never sees these words, even with arguments:
  // `quit now` fails here instead of quitting. The message uses the table's spelling, whatever
  // case was typed.
  for (const auto& plain : kPlainCommands) {
    if (!equalsIgnoringCase(word, plain.word)) continue;
    if (!nothingElse) {
      return fail(error, std::string(plain.word) + " takes no arguments");
    }
    command->verb = plain.verb;
    return true;
  }
  return parseWithArguments(word, line, wordEnd, command, error);
}

// A static local, so the returned reference stays valid and repeated calls do not rebuild the
// list.
const std::vector<std::string>& failableFunctions() {
  static const std::vector<std::string> kNames = {
      "GetBBVersion",       "GetBBWnd",    "GetOSInfo",    "stylePath",
      "ReadString",         "ReadValue",   "MakeMenu",     "MakeNamedMenu",
      "MakeSubmenu",        "MakeMenuNOP", "MakeMenuItem", "MakeMenuItemInt",
      "MakeMenuItemString",
  };
  return kNames;
}

// Nothing ties this text to the parser, so a new or changed verb needs its line edited here too.
// The two adjacent literals of the `fail` entry join into one line; a comma between them would
// split it.
const std::vector<std::string>& helpLines() {
  static const std::vector<std::string> kLines = {
      "help                      this list",
      "quit                      run endPlugin and exit",
      "broam TEXT                broadcast the bro@m TEXT; @TEXT does the same",
      "reconfigure               send BB_RECONFIGURE",
      "desktop N                 make desktop N current, send BB_DESKTOPINFO",
      "desktops NAME,NAME,...    replace the desktop names",
      "desktopinfo               send BB_DESKTOPINFO",
      "answer yes|no|ok [ID]     answer the newest message box, or box ID",
      "prompts                   list open message boxes",
      "menus                     list the host's menus",
      "pick M<n> INDEX           run item INDEX of menu M<n>",
      "calls                     list the host-call log",
      "calls clear               empty the host-call log",
      "fail FUNCTION [COUNT]     make the next COUNT calls of FUNCTION return "
      "null",
      "set version|os|style TEXT replace a host text",
      "status                    plugin state and registered windows",
      "TEXT may be a C string literal in double quotes",
  };
  return kLines;
}

}  // namespace quayhost
