/*
 * Checks and converts the text behind each command word into OperatorArguments, without touching
 * the host. Readers made of words go through splitWords and parseCount; those that take free text
 * pass the untouched remainder to parseText, because splitting would lose its blanks. All of them
 * refuse by returning false, either through fail() with a message or with `error` left empty so
 * that the caller shows the verb's usage. A refused line may leave fields partly filled, so the
 * arguments count only after a true result.
 */
#include "host/operator_arguments.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "host/ascii.h"
#include "host/desktops.h"
#include "host/text_escape.h"
#include "platform/platform.h"

namespace quayhost {
namespace {

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// The words are views into `text`, not copies: they are valid only as long as the line is, and
// readPick relies on their addresses. Blanks at either end give no empty words.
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
  // Ten digits is the length of INT_MAX, and the largest such number, 9999999999, still fits a
  // long long, so the sum cannot overflow before the check below. The limit counts leading zeros
  // too: eleven characters are refused even if they spell 1. On failure `value` is left untouched.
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
  // Only the very first character decides. In `broam  "x"` with two blanks, the second blank
  // belongs to the text, so the quotes are kept as they are.
  if (!text.empty() && text.front() == '"') {
    return unquoteText(text, out, error);
  }
  out->assign(text);
  return true;
}

// Returns false so that a reader can end with `check || fail(...)`: the message is built and
// stored only when the check did not hold.
bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

bool wordCountIn(const std::vector<std::string_view>& words, size_t least,
                 size_t most) {
  return words.size() >= least && words.size() <= most;
}

}  // namespace

bool readNoArguments(std::string_view rest, OperatorArguments*, std::string*) {
  // Blanks behind the command word are accepted; a single further word is not.
  return splitWords(rest).empty();
}

bool readBroamText(std::string_view rest, OperatorArguments* arguments,
                   std::string* error) {
  // An empty text is refused without a message, which leads to the usage line. A text of blanks
  // alone is not empty and passes.
  return parseText(rest, &arguments->text, error) && !arguments->text.empty();
}

bool readDesktopNames(std::string_view rest, OperatorArguments* arguments,
                      std::string* error) {
  std::string list;
  // Fails only when a quoted literal cannot be decoded; a list without names is accepted.
  if (!parseText(rest, &list, error)) return false;
  arguments->names = splitDesktopNames(list);
  return true;
}

bool readDesktopIndex(std::string_view rest, OperatorArguments* arguments,
                      std::string* error) {
  std::vector<std::string_view> words = splitWords(rest);
  if (!wordCountIn(words, 1, 1)) return false;
  // Sets no upper bound: how many desktops there are is host state, which setDesktop checks.
  return parseCount(words[0], &arguments->number) ||
         fail(error, "N must be a number from 0");
}

bool readAnswer(std::string_view rest, OperatorArguments* arguments,
                std::string* error) {
  static const struct {
    const char* word;
    int answer;
  } kAnswers[] = {{"yes", IDYES}, {"no", IDNO}, {"ok", IDOK}};
  std::vector<std::string_view> words = splitWords(rest);
  if (!wordCountIn(words, 1, 2)) return false;
  // Zero marks "no word matched"; it cannot clash with an answer because IDYES, IDNO and IDOK are
  // all non-zero.
  arguments->answer = 0;
  for (const auto& known : kAnswers) {
    if (equalsIgnoreCase(words[0], known.word)) {
      arguments->answer = known.answer;
    }
  }
  if (arguments->answer == 0) return false;
  // An ID of 0 is refused because 0 in `number` means the newest box. With one word the field is
  // not written, so the caller must pass it in as 0.
  if (words.size() == 2 &&
      (!parseCount(words[1], &arguments->number) || arguments->number == 0)) {
    return fail(error, "message box ID must be a positive number");
  }
  return true;
}

bool readPick(std::string_view rest, OperatorArguments* arguments,
              std::string* error) {
  std::vector<std::string_view> words = splitWords(rest);
  // There is no upper limit on words, since a VALUE may itself contain blanks.
  if (words.size() < 2) return false;
  int menu = 0;
  if (words[0].size() < 2 || foldCase(words[0][0]) != 'm' ||
      !parseCount(words[0].substr(1), &menu)) {
    return fail(error, "a menu is written M<n>, e.g. M1");
  }
  arguments->menu = static_cast<uint64_t>(menu);
  if (words[1].size() < 2 || foldCase(words[1][0]) != 'i' ||
      !parseCount(words[1].substr(1), &arguments->number)) {
    return fail(error, "an item is written I<n>, as menus shows it, e.g. I1");
  }
  // VALUE: everything after the item word and the blanks behind it.
  std::string_view value = skipBlanks(rest.substr(
      static_cast<size_t>(words[1].data() - rest.data()) + words[1].size()));
  // Judged on the raw text before decoding, so a quoted VALUE that decodes to nothing still counts
  // as given. The offset above comes from the word's address within `rest`: for "M1 I2  5" it is 3
  // + 2 = 5, and skipping the blanks leaves "5".
  arguments->hasValue = !value.empty();
  arguments->text.clear();
  return !arguments->hasValue || parseText(value, &arguments->text, error);
}

bool readFail(std::string_view rest, OperatorArguments* arguments,
              std::string* error) {
  std::vector<std::string_view> words = splitWords(rest);
  if (!wordCountIn(words, 1, 2)) return false;
  // Cleared first because an empty text afterwards is the sign that no name matched. `fail
  // makemenu` stores "MakeMenu".
  arguments->text.clear();
  for (const std::string& name : failableFunctions()) {
    if (equalsIgnoreCase(words[0], name)) arguments->text = name;
  }
  if (arguments->text.empty()) {
    std::string message =
        "cannot make " + std::string(words[0]) + " fail; FUNCTION is one of";
    for (const std::string& name : failableFunctions()) message += " " + name;
    return fail(error, message);
  }
  // The default when COUNT is missing; a typed COUNT overwrites it, and 0 is allowed because it
  // cancels a pending failure.
  arguments->number = 1;
  return words.size() == 1 || parseCount(words[1], &arguments->number) ||
         fail(error, "COUNT must be a number from 0");
}

bool readSet(std::string_view rest, OperatorArguments* arguments,
             std::string* error) {
  static const struct {
    const char* word;
    SetTarget target;
  } kTargets[] = {{"version", SetTarget::kVersion},
                  {"os", SetTarget::kOs},
                  {"style", SetTarget::kStyle}};
  // Split by hand instead of with splitWords so that the text behind the target word keeps its
  // blanks.
  rest = skipBlanks(rest);
  size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end])) ++end;
  std::string_view word = rest.substr(0, end);
  const auto* known = std::find_if(std::begin(kTargets), std::end(kTargets),
                                   [word](const auto& target) {
                                     return equalsIgnoreCase(word, target.word);
                                   });
  // Reaching the end of `rest` means no blank followed the word, so `set version` gets the usage,
  // while `set version` with one trailing blank sets an empty text. The test also keeps `end + 1`
  // below from passing the end of the view.
  if (known == std::end(kTargets) || end == rest.size()) return false;
  arguments->target = known->target;
  return parseText(rest.substr(end + 1), &arguments->text, error);
}

bool readSleep(std::string_view rest, OperatorArguments* arguments,
               std::string* error) {
  std::vector<std::string_view> words = splitWords(rest);
  if (!wordCountIn(words, 1, 1)) return false;
  // The range is tested only after a successful parse, so a word that is no number and one that is
  // too large, such as 10001, get the same message.
  return (parseCount(words[0], &arguments->number) &&
          arguments->number <= kMaxSleepMs) ||
         fail(error,
              "MS must be a number from 0 to " + std::to_string(kMaxSleepMs));
}

bool readTimer(std::string_view rest, OperatorArguments* arguments,
               std::string* error) {
  constexpr int kShortestTimerMs = 10;
  std::vector<std::string_view> words = splitWords(rest);
  if (!wordCountIn(words, 1, 1)) return false;
  // A reference to the result field, so a number out of range, such as 5, is already stored when
  // the reader refuses it.
  int& ms = arguments->number;
  return (parseCount(words[0], &ms) &&
          (ms == 0 || (ms >= kShortestTimerMs && ms <= kMaxSleepMs))) ||
         fail(error, "MS must be 0 or a number from " +
                         std::to_string(kShortestTimerMs) + " to " +
                         std::to_string(kMaxSleepMs));
}

bool readCallsClear(std::string_view rest, OperatorArguments* arguments,
                    std::string*) {
  std::vector<std::string_view> words = splitWords(rest);
  // Assigned on every call, so the flag never keeps an earlier value. Any other word makes both
  // tests below false and leads to the usage.
  arguments->clear = words.size() == 1 && equalsIgnoreCase(words[0], "clear");
  return words.empty() || arguments->clear;
}

const std::vector<std::string>& failableFunctions() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. readFail both matches against this list and prints it, in this order, when a name is
  // unknown.
  static const std::vector<std::string> kNames = {
      "GetBBVersion",       "GetBBWnd",    "GetOSInfo",    "stylePath",
      "ReadString",         "ReadValue",   "MakeMenu",     "MakeNamedMenu",
      "MakeSubmenu",        "MakeMenuNOP", "MakeMenuItem", "MakeMenuItemInt",
      "MakeMenuItemString",
  };
  return kNames;
}

}  // namespace quayhost
