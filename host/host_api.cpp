// The host functions that the plugin module imports, exported from the
// executable. Each checks its pointers (a null text reads as missing) and
// returns texts from a buffer of its own, valid until its next call.
#include "api/host_api.h"

#include <string>
#include <string_view>

#include "host/host_state.h"
#include "host/settings_file.h"
#include "host/system.h"
#include "host/text_escape.h"

using quayhost::hostState;
using quayhost::MenuItemRecord;
using quayhost::MenuRegistry;
using quayhost::quoteText;

namespace {

// Names a menu for the log: "null", "M3" for number 3, or "?" when the registry gives 0 for the
// pointer.
std::string menuName(const Menu* menu) {
  if (!menu) return "null";
  uint64_t number = MenuRegistry::menuNumber(menu);
  return number ? "M" + std::to_string(number) : "?";
}

std::string itemName(const MenuItem* item) {
  if (!item) return "null";
  return "I" + std::to_string(MenuRegistry::itemNumber(item));
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// Building a std::string from a null pointer is undefined, so null becomes the empty text here.
std::string textOrEmpty(const char* text) { return text ? text : ""; }

void logCall(std::string line) { hostState().log.add(std::move(line)); }

// Copies `text` into `buffer` and returns the copy. Once the buffer has the
// room, a copy allocates nothing: texts like the version are asked for on
// every request. (The operator may change a text while the plugin holds the
// last answer, hence the copy.)
const char* keep(std::string* buffer, std::string_view text) {
  buffer->assign(text.data(), text.size());
  return buffer->c_str();
}

// Logs FUNCTION("file", "key", LOGGED) and stores `stored` under the key.
void logAndWrite(const char* function, const char* file, const char* key,
                 const std::string& logged, const std::string& stored) {
  // Logged before the check below, so a call with a null file or key still shows in the log
  // although it stores nothing.
  logCall(std::string(function) + "(" + quoteText(file) + ", " +
          quoteText(key) + ", " + logged + ")");
  if (!file || !key) return;
  quayhost::WriteFailure failure;
  // The Write functions return void, so the plugin cannot learn of a failure; the operator is told
  // on the console instead.
  if (!quayhost::writeSetting(file, key, stored, &failure)) {
    quayhost::printEvent("write failed " + quoteText(failure.path) + ": " +
                         failure.reason + "; the file is unchanged");
  }
}

// Logs a menu-item creation and returns its result.
MenuItem* logItem(const std::string& call, MenuItem* item) {
  // `call` arrives without its closing parenthesis; this adds it with the result, as in ") = I5"
  // or ") = null".
  logCall(call + ") = " + itemName(item));
  return item;
}

// Null when the operator made `function` fail or `menu` is not live.
MenuItem* addItem(const char* function, Menu* menu, MenuItemRecord record) {
  // Asked first, so an arranged failure is used up even when `menu` is not live, and the registry
  // stays untouched.
  if (hostState().consumeFailure(function)) return nullptr;
  return hostState().menus.addItem(menu, std::move(record));
}

}  // namespace

extern "C" {

const char* GetBBVersion(void) {
  static std::string buffer;
  // Checked before keep, so a call that is made to fail leaves the text of the last answer in the
  // buffer. The other functions that return texts keep this order.
  if (hostState().consumeFailure("GetBBVersion")) return nullptr;
  return keep(&buffer, hostState().versionText);
}

HWND GetBBWnd(void) {
  if (hostState().consumeFailure("GetBBWnd")) return nullptr;
  return hostState().mainWindow;
}

const char* GetOSInfo(void) {
  static std::string buffer;
  if (hostState().consumeFailure("GetOSInfo")) return nullptr;
  return keep(&buffer, hostState().osText);
}

void GetDesktopInfo(DesktopInfo* info) {
  // The name list in `info` points into hostState().desktops and is not a copy, so the plugin must
  // not free it.
  if (info) hostState().desktops.fill(info);
}

const char* stylePath(const char* other) {
  static std::string buffer;
  const char* result = nullptr;
  if (!hostState().consumeFailure("stylePath")) {
    // The two branches differ in type, so the conditional makes a temporary std::string; it lives
    // until keep has copied it.
    result = keep(&buffer, other ? other : hostState().styleText);
  }
  logCall("stylePath(" + quoteText(other) + ") = " + quoteText(result));
  return result;
}

bool FileExists(const char* path) {
  return path && quayhost::sys::isRegularFile(path);
}

bool ReadBool(const char* file, const char* key, bool defaultValue) {
  if (!file || !key) return defaultValue;
  return quayhost::readBoolSetting(file, key, defaultValue);
}

int ReadInt(const char* file, const char* key, int defaultValue) {
  if (!file || !key) return defaultValue;
  return quayhost::readIntSetting(file, key, defaultValue);
}

const char* ReadString(const char* file, const char* key,
                       const char* defaultValue) {
  static std::string buffer;
  if (hostState().consumeFailure("ReadString")) return nullptr;
  // The default goes back as the caller's own pointer, null included, and not as a copy in the
  // buffer. Only a value that was found is tied to the next ReadString call.
  if (!file || !key) return defaultValue;
  auto value = quayhost::readSetting(file, key);
  return value ? keep(&buffer, *value) : defaultValue;
}

COLORREF ReadColor(const char* file, const char* key,
                   const char* defaultColor) {
  // Without both names there is no setting to look up, so the default text is parsed here. A
  // default that is null or does not parse gives 0, which is black.
  if (!file || !key) {
    COLORREF colour = 0;
    return defaultColor && quayhost::parseColourText(defaultColor, &colour)
               ? colour
               : 0;
  }
  return quayhost::readColourSetting(file, key, defaultColor);
}

const char* ReadValue(const char* file, const char* key, int32_t* position) {
  static std::string buffer;
  // consumeFailure stands first in the condition, so an arranged failure is used up even when
  // `file` or `key` is null. Returning here leaves *position as it was.
  if (hostState().consumeFailure("ReadValue") || !file || !key) return nullptr;
  // Worked out on each call, so a version text changed by the operator changes the rule from the
  // next call on.
  auto rule = quayhost::positionRuleFor(hostState().versionText);
  auto value = quayhost::readNextSetting(file, key, position, rule);
  return value ? keep(&buffer, *value) : nullptr;
}

void WriteBool(const char* file, const char* key, bool value) {
  logAndWrite("WriteBool", file, key, boolText(value), boolText(value));
}

void WriteInt(const char* file, const char* key, int value) {
  std::string text = std::to_string(value);
  logAndWrite("WriteInt", file, key, text, text);
}

void WriteString(const char* file, const char* key, const char* value) {
  // The log gets the quoted text and the file the plain one, where null is stored as an empty
  // value.
  logAndWrite("WriteString", file, key, quoteText(value), textOrEmpty(value));
}

void WriteColor(const char* file, const char* key, COLORREF value) {
  // Logged as a decimal number but stored as the text from formatColour: RGB(255, 0, 0) is
  // 0x0000ff and is logged as 255.
  logAndWrite("WriteColor", file, key, std::to_string(value),
              quayhost::formatColour(value));
}

Menu* MakeMenu(const char* title) {
  Menu* menu = nullptr;
  // An arranged failure skips the registry, so no menu is made; the call is still logged, with
  // null as its result.
  if (!hostState().consumeFailure("MakeMenu")) {
    menu = hostState().menus.makeMenu(textOrEmpty(title));
  }
  logCall("MakeMenu(" + quoteText(title) + ") = " + menuName(menu));
  return menu;
}

Menu* MakeNamedMenu(const char* title, const char* id, bool popup) {
  Menu* menu = nullptr;
  if (!hostState().consumeFailure("MakeNamedMenu")) {
    menu = hostState().menus.makeNamedMenu(textOrEmpty(title), textOrEmpty(id),
                                           popup);
  }
  logCall("MakeNamedMenu(" + quoteText(title) + ", " + quoteText(id) + ", " +
          boolText(popup) + ") = " + menuName(menu));
  return menu;
}

MenuItem* MakeSubmenu(Menu* parent, Menu* child, const char* title) {
  MenuItem* item = nullptr;
  if (!hostState().consumeFailure("MakeSubmenu")) {
    // Calls the registry directly, since the addItem helper takes one menu and a record; hence the
    // failure check of its own above.
    item = hostState().menus.addSubmenu(parent, child, textOrEmpty(title));
  }
  return logItem("MakeSubmenu(" + menuName(parent) + ", " + menuName(child) +
                     ", " + quoteText(title),
                 item);
}

MenuItem* MakeMenuNOP(Menu* menu, const char* title) {
  MenuItemRecord record;
  record.kind = quayhost::ItemKind::kNop;
  record.title = textOrEmpty(title);
  // The call text is built from the parameters and not from `record`: the evaluation order of
  // arguments is unspecified, so the record may already have been moved from. The other functions
  // that pass a record do the same.
  return logItem("MakeMenuNOP(" + menuName(menu) + ", " + quoteText(title),
                 addItem("MakeMenuNOP", menu, std::move(record)));
}

MenuItem* MakeMenuItem(Menu* menu, const char* title, const char* command,
                       bool indicator) {
  MenuItemRecord record;
  record.kind = quayhost::ItemKind::kItem;
  record.title = textOrEmpty(title);
  record.command = textOrEmpty(command);
  record.indicator = indicator;
  return logItem("MakeMenuItem(" + menuName(menu) + ", " + quoteText(title) +
                     ", " + quoteText(command) + ", " + boolText(indicator),
                 addItem("MakeMenuItem", menu, std::move(record)));
}

MenuItem* MakeMenuItemInt(Menu* menu, const char* title, const char* command,
                          int value, int minimum, int maximum) {
  MenuItemRecord record;
  record.kind = quayhost::ItemKind::kInt;
  record.title = textOrEmpty(title);
  record.command = textOrEmpty(command);
  // The three numbers are stored as given; `value` is not clamped to the range here.
  record.value = value;
  record.minimum = minimum;
  record.maximum = maximum;
  return logItem("MakeMenuItemInt(" + menuName(menu) + ", " + quoteText(title) +
                     ", " + quoteText(command) + ", " + std::to_string(value) +
                     ", " + std::to_string(minimum) + ", " +
                     std::to_string(maximum),
                 addItem("MakeMenuItemInt", menu, std::move(record)));
}

MenuItem* MakeMenuItemString(Menu* menu, const char* title, const char* command,
                             const char* initialText) {
  MenuItemRecord record;
  record.kind = quayhost::ItemKind::kString;
  record.title = textOrEmpty(title);
  record.command = textOrEmpty(command);
  record.initialText = textOrEmpty(initialText);
  return logItem("MakeMenuItemString(" + menuName(menu) + ", " +
                     quoteText(title) + ", " + quoteText(command) + ", " +
                     quoteText(initialText),
                 addItem("MakeMenuItemString", menu, std::move(record)));
}

void ShowMenu(Menu* menu) {
  // A pointer that is not live gives null here and is logged as ignored, and its number is not
  // read. For a live menu the call is logged before its lines are printed.
  const quayhost::MenuRecord* record = hostState().menus.find(menu);
  logCall("ShowMenu(" + menuName(menu) + ")" + (record ? "" : " = ignored"));
  if (!record) return;
  for (const std::string& line : hostState().menus.tree(record->number)) {
    quayhost::printEvent("menu " + line);
  }
}

void DelMenu(Menu* menu) {
  // Deleted before logging because the line tells the outcome. A refused pointer is logged with "
  // = ignored"; the plugin hears nothing, as the function returns void.
  bool deleted = hostState().menus.deleteMenu(menu);
  logCall("DelMenu(" + menuName(menu) + ")" + (deleted ? "" : " = ignored"));
}

}  // extern "C"
