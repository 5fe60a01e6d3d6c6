/*
 * Turns one operator line into an action on the host and a text reply. runOperatorLine drops
 * leading blanks and filters out empty lines and comments, then runLine looks the first word up in
 * kVerbs, has that verb's reader fill an OperatorArguments and calls the verb's handler only if
 * the reader accepted. The handler returns a Reply, which format turns into the text the caller
 * gets. Handlers keep no state of their own: they work on hostState() or call the prompt and shell
 * helpers. A bro@m is sent, not queued, so its handling is over before the reply is built.
 */
#include "host/operator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "api/host_api.h"
#include "host/ascii.h"
#include "host/desktop_user.h"
#include "host/host_state.h"
#include "host/main_window.h"
#include "host/operator_arguments.h"
#include "host/shell_activity.h"
#include "host/text_escape.h"

namespace quayhost {
namespace {

// An empty error is the only mark of success, so a failure has to carry a message: failed("")
// would be printed as "ok".
struct Reply {
  std::vector<std::string> data;
  std::string error;  // empty: ok
};

Reply failed(std::string message) {
  Reply reply;
  reply.error = std::move(message);
  return reply;
}

// Data lines come first and the verdict last, so a reader of the reply can stop at the line
// without the leading "- ". No data and no error gives just "ok".
std::string format(const Reply& reply) {
  std::string text;
  for (const std::string& line : reply.data) text += "- " + line + "\n";
  text += reply.error.empty() ? std::string("ok\n")
                              : "error: " + reply.error + "\n";
  return text;
}

// Through the main window, as a plugin's bro@m would go.
void sendBroam(const std::string& text) {
  // SendMessageA returns only after the window has handled the message, so the pointer into `text`
  // stays valid for the whole call. A posted message would outlive the string.
  SendMessageA(hostState().mainWindow, kBBBroadcast, 0,
               reinterpret_cast<LPARAM>(text.c_str()));
}

Reply done() { return Reply(); }

Reply withData(std::vector<std::string> lines) {
  Reply reply;
  reply.data = std::move(lines);
  return reply;
}

Reply quit(const OperatorArguments&) {
  // Only asks for the end: WM_QUIT is seen when the thread's message loop next fetches it, so this
  // command still returns its "ok" first.
  PostQuitMessage(0);
  return done();
}

Reply broam(const OperatorArguments& arguments) {
  sendBroam(arguments.text);
  return done();
}

Reply reconfigure(const OperatorArguments&) {
  sendToRegistered(kBBReconfigure, 0, 0);
  return done();
}

Reply setDesktop(const OperatorArguments& arguments) {
  Desktops& desktops = hostState().desktops;
  // The reader checked only that N is a number; whether such a desktop exists is decided here. On
  // refusal nothing is sent, so the registered windows hear of a desktop change only after it has
  // happened.
  if (!desktops.setCurrent(arguments.number)) {
    return failed("no desktop " + std::to_string(arguments.number) +
                  " (there are " + std::to_string(desktops.names().size()) +
                  ")");
  }
  sendToRegistered(kBBDesktopInfo, 0, 0);
  return done();
}

Reply setDesktopNames(const OperatorArguments& arguments) {
  // Replaces the whole list and sends nothing from here; `desktopinfo` is the verb that sends
  // BB_DESKTOPINFO without changing the current desktop.
  hostState().desktops.setNames(arguments.names);
  return done();
}

Reply sendDesktopInfo(const OperatorArguments&) {
  sendToRegistered(kBBDesktopInfo, 0, 0);
  return done();
}

// Number 0, left in place when no ID was typed, stands for the newest box. The condition runs
// before either branch, so `error` is already filled when failed() copies it.
Reply answer(const OperatorArguments& arguments) {
  std::string error;
  return answerPrompt(arguments.number, arguments.answer, &error)
             ? done()
             : failed(error);
}

Reply listPrompts(const OperatorArguments&) {
  return withData(openPromptLines());
}

Reply listMenus(const OperatorArguments&) {
  return withData(hostState().menus.listing());
}

Reply pick(const OperatorArguments& arguments) {
  const MenuRecord* menu = hostState().menus.find(arguments.menu);
  std::string name = "M" + std::to_string(arguments.menu);
  if (!menu) return failed("no menu " + name);
  if (static_cast<size_t>(arguments.number) >= menu->items.size()) {
    return failed(name + " has no item " + std::to_string(arguments.number) +
                  " (it has " + std::to_string(menu->items.size()) + ")");
  }
  const MenuItemRecord* item =
      hostState().menus.findItem(menu->items[arguments.number]);
  bool hasCommand = item->kind != ItemKind::kNop &&
                    item->kind != ItemKind::kSubmenu && !item->command.empty();
  if (!hasCommand) {
    return failed("I" + std::to_string(item->number) + " has no command");
  }
  std::string text = item->command;  // the menu may go while it runs
  sendBroam(text);
  return done();
}

Reply calls(const OperatorArguments& arguments) {
  CallLog& log = hostState().log;
  // With clear the reply is a bare "ok": the lines being dropped are not listed first.
  if (arguments.clear) {
    log.clear();
    return done();
  }
  return withData(
      std::vector<std::string>(log.lines().begin(), log.lines().end()));
}

Reply arrangeFailure(const OperatorArguments& arguments) {
  // A new count replaces the pending one instead of adding to it: COUNT 2 followed by COUNT 5
  // leaves 5, and 0 removes the entry. The key is the spelling readFail took from
  // failableFunctions(), not what the operator typed.
  auto& pending = hostState().pendingFailures;
  if (arguments.number == 0) {
    pending.erase(arguments.text);
  } else {
    pending[arguments.text] = arguments.number;
  }
  return done();
}

Reply setText(const OperatorArguments& arguments) {
  // The style text is the fallback of this choice, so a further SetTarget value would overwrite it
  // unless it gets a branch here.
  HostState& state = hostState();
  std::string* target = arguments.target == SetTarget::kVersion
                            ? &state.versionText
                        : arguments.target == SetTarget::kOs ? &state.osText
                                                             : &state.styleText;
  *target = arguments.text;
  return done();
}

Reply status(const OperatorArguments&) {
  Reply reply;
  reply.data.push_back(hostState().pluginStarted ? "plugin started"
                                                 : "plugin stopped");
  reply.data.push_back("windows " + std::to_string(registeredWindowCount()));
  // The handle as GetBBWnd reports it to clients: a signed 32-bit number.
  auto window = static_cast<int32_t>(static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(hostState().mainWindow)));
  // In a 64-bit build the upper half of the handle is dropped before the sign is applied: low bits
  // 0xFFFF0001 are shown as -65535.
  reply.data.push_back("main window " + std::to_string(window));
  // What the plugin's clock reads now (platform::tickCount).
  reply.data.push_back("tick " +
                       std::to_string(GetTickCount() + hostState().tickOffset));
  return reply;
}

// Keeps the GUI thread busy: nothing else is handled meanwhile (clients
// queue in the listeners' backlogs, messages wait).
Reply sleepFor(const OperatorArguments& arguments) {
  // The duration needs no check here because readSleep has already limited it to kMaxSleepMs.
  std::this_thread::sleep_for(std::chrono::milliseconds(arguments.number));
  return done();
}

Reply startTimer(const OperatorArguments& arguments) {
  setShellTimer(arguments.number);
  return done();
}

Reply pressKey(const OperatorArguments&) {
  return pressShellKey() ? done() : failed("the key press was not delivered");
}

Reply requestPaint(const OperatorArguments&) {
  return invalidateShellWindow()
             ? done()
             : failed("the shell's window cannot be painted");
}

// Hands the clear flag on and lists whatever lines come back, whereas `calls clear` replies
// without data.
Reply shellActivity(const OperatorArguments& arguments) {
  return withData(shellActivityLines(arguments.clear));
}

// Declared ahead because the table below names listHelp while listHelp itself walks the table.
Reply listHelp(const OperatorArguments&);

// The language: each verb once, with how its arguments are written (for its
// usage and `help`), its help text, how its arguments are read and what it
// does. `help` lists them in this order.
struct Verb {
  const char* name;
  // Must not be null: usageOf and runLine both read its first character, and runLine picks the
  // wording of a refusal by whether it is empty.
  const char* arguments;  // "" when it takes none
  const char* help;
  ArgumentReader read;
  Reply (*run)(const OperatorArguments&);
};

// A new verb needs only a row here: lookup, usage messages and help are all drawn from this table.
// The reader and the handler in a row must agree on which OperatorArguments fields they use, since
// nothing else ties them together.
const Verb kVerbs[] = {
    {"help", "", "this list", readNoArguments, listHelp},
    {"quit", "", "run endPlugin and exit", readNoArguments, quit},
    {"broam", "TEXT", "broadcast the bro@m TEXT; @TEXT does the same",
     readBroamText, broam},
    {"reconfigure", "", "send BB_RECONFIGURE", readNoArguments, reconfigure},
    {"desktop", "N", "make desktop N current, send BB_DESKTOPINFO",
     readDesktopIndex, setDesktop},
    {"desktops", "NAME,NAME,...", "replace the desktop names", readDesktopNames,
     setDesktopNames},
    {"desktopinfo", "", "send BB_DESKTOPINFO", readNoArguments,
     sendDesktopInfo},
    {"answer", "yes|no|ok [ID]", "answer the newest message box, or box ID",
     readAnswer, answer},
    {"prompts", "", "list open message boxes", readNoArguments, listPrompts},
    {"menus", "", "list the host's menus", readNoArguments, listMenus},
    {"pick", "M<n> INDEX", "run item INDEX of menu M<n>", readPick, pick},
    {"calls", "[clear]", "list the host-call log; with clear, empty it",
     readCallsClear, calls},
    {"fail", "FUNCTION [COUNT]",
     "make the next COUNT calls of FUNCTION return null", readFail,
     arrangeFailure},
    {"set", "version|os|style TEXT", "replace a host text", readSet, setText},
    {"status", "", "plugin state and registered windows", readNoArguments,
     status},
    {"sleep", "MS", "keep the GUI thread busy for MS ms (up to 10000)",
     readSleep, sleepFor},
    {"timer", "MS", "the shell's own timer every MS ms (10 to 10000; 0 stops)",
     readTimer, startTimer},
    {"input", "", "the desktop user presses a key on the shell's window",
     readNoArguments, pressKey},
    {"paint", "", "the shell's window needs painting", readNoArguments,
     requestPaint},
    {"shell", "[clear]",
     "count and longest gap or wait of the shell's timer, input and paint",
     readCallsClear, shellActivity},
};

constexpr char kHelpFooter[] =
    "TEXT may be a C string literal in double quotes";

std::string usageOf(const Verb& verb) {
  std::string usage = verb.name;
  if (*verb.arguments) usage += std::string(" ") + verb.arguments;
  return usage;
}

Reply listHelp(const OperatorArguments&) {
  size_t width = 0;
  // A first pass finds the widest usage so that the help texts line up. The longest, "set
  // version|os|style TEXT", has 25 characters, so "quit" is followed by 26 - 4 = 22 blanks. The
  // subtraction cannot wrap, as no usage is longer than `width`.
  for (const Verb& verb : kVerbs) width = std::max(width, usageOf(verb).size());
  Reply reply;
  for (const Verb& verb : kVerbs) {
    std::string usage = usageOf(verb);
    reply.data.push_back(usage + std::string(width + 1 - usage.size(), ' ') +
                         verb.help);
  }
  reply.data.push_back(kHelpFooter);
  return reply;
}

// The word is compared without regard to case, and the result points into the static table, so it
// stays valid. Null means there is no such verb.
const Verb* findVerb(std::string_view word) {
  for (const Verb& verb : kVerbs) {
    if (equalsIgnoreCase(word, verb.name)) return &verb;
  }
  return nullptr;
}

Reply runLine(std::string_view line) {
  // `line` must not be empty, which runOperatorLine ensures before calling. The whole line, "@"
  // included, becomes the bro@m, and it skips the reader, so a quoted literal is not decoded in
  // this form.
  if (line.front() == '@') {
    OperatorArguments arguments;
    arguments.text.assign(line);
    return broam(arguments);
  }
  size_t wordEnd = 0;
  while (wordEnd < line.size() && !isBlank(line[wordEnd])) ++wordEnd;
  std::string_view word = line.substr(0, wordEnd);
  const Verb* verb = findVerb(word);
  if (!verb) {
    return failed("unknown command " + quoteText(word) + " (try help)");
  }
  // The arguments begin after the one blank that ends the word.
  std::string_view rest =
      wordEnd < line.size() ? line.substr(wordEnd + 1) : std::string_view();
  // Fresh for each line, so a field the reader leaves alone holds its default. `answer yes`
  // depends on this to get number 0.
  OperatorArguments arguments;
  std::string error;
  // A refusal is explained in one of three ways. `desktop x` gets the reader's own message, `quit
  // now` gets "quit takes no arguments", and `desktop` alone, where the reader left `error` empty,
  // gets "usage: desktop N".
  if (verb->read(rest, &arguments, &error)) return verb->run(arguments);
  if (!error.empty()) return failed(error);
  if (!*verb->arguments) {
    return failed(std::string(verb->name) + " takes no arguments");
  }
  return failed("usage: " + usageOf(*verb));
}

}  // namespace

std::string runOperatorLine(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  // Tested after the blanks are gone, so an indented "#" line is a comment too. Such lines return
  // no text at all, not even "ok".
  if (line.empty() || line.front() == '#') return std::string();
  return format(runLine(line));
}

}  // namespace quayhost
