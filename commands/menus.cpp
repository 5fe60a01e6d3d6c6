// Client menus: each client names its host menus by small ids of its own.
// The host's handles never leave the plugin.
#include <cstdint>
#include <string>

#include "api/host_api.h"
#include "commands/command_client.h"
#include "commands/commands.h"
#include "net/state.h"
#include "protocol/args.h"
#include "protocol/reply.h"

namespace quayport {

namespace {

constexpr char kInvalidMenu[] = "ERROR: Invalid Menu ID";
constexpr char kInvalidSubmenu[] = "ERROR: Invalid Submenu ID";
constexpr char kMenuCreationFailed[] = "ERROR: Menu creation failed";
constexpr char kItemCreationFailed[] = "ERROR: Menu Item creation failed";

// The registered handle for `id`, or null.
Menu* findMenu(const bbClient& client, int32_t id) {
  if (!commandsOf(client).menus) return nullptr;
  auto found = commandsOf(client).menus->menus.find(id);
  return found == commandsOf(client).menus->menus.end() ? nullptr
                                                        : found->second;
}

// 0 for an empty registry, else one more than the largest id. False when the
// largest id leaves no next one (ids never go negative).
bool nextMenuId(const bbClient& client, int32_t& id) {
  if (!commandsOf(client).menus || commandsOf(client).menus->menus.empty()) {
    id = 0;
    return true;
  }
  int32_t largest = commandsOf(client).menus->menus.rbegin()->first;
  if (largest == INT32_MAX) return false;
  id = largest + 1;
  return true;
}

// False when the client holds as many menus as it may: creation fails as
// when the host makes none.
bool mayMakeMenu(const bbClient& client) {
  size_t held =
      commandsOf(client).menus ? commandsOf(client).menus->menus.size() : 0;
  return held < static_cast<size_t>(limits().maxMenus);
}

// Counts an item the host made in menu `id`.
void countItem(bbClient& client, int32_t id, const MenuItem* item) {
  if (!item) return;
  ClientMenus& menus = commandsOf(client).madeMenus();
  ++menus.itemCounts[id];
  ++menus.itemTotal;
}

// Forgets the items of menu `id`, which the host deleted with it. (A submenu
// entry elsewhere that opened it stays counted with its own menu.)
void forgetItems(bbClient& client, int32_t id) {
  if (!commandsOf(client).menus) return;
  ClientMenus& menus = *commandsOf(client).menus;
  auto found = menus.itemCounts.find(id);
  if (found == menus.itemCounts.end()) return;
  menus.itemTotal -= found->second;
  menus.itemCounts.erase(found);
}

// False, with the error answered, when the client may add no more items
// (the host is then not asked).
bool itemAllowed(bbClient& client) {
  int32_t total =
      commandsOf(client).menus ? commandsOf(client).menus->itemTotal : 0;
  if (total < limits().maxMenuItems) return true;
  sendText(client, kItemCreationFailed);
  return false;
}

// Registers a menu the host made, or reports that it made none.
Outcome registerMenu(bbClient& client, int32_t id, Menu* menu) {
  if (!menu) {
    sendText(client, kMenuCreationFailed);
    return Outcome::kReplied;
  }
  commandsOf(client).madeMenus().menus[id] = menu;
  sendText(client, decimalReply(id));
  return Outcome::kReplied;
}

// Counts an item the host made in menu `id`, or answers the error when it
// made none; success answers nothing.
Outcome reportItemCreation(bbClient& client, int32_t id, const MenuItem* item) {
  countItem(client, id, item);
  if (item) return Outcome::kDone;
  sendText(client, kItemCreationFailed);
  return Outcome::kReplied;
}

// The menu the first argument names; answers the error when there is none.
Menu* menuOrError(bbClient& client, int32_t id) {
  Menu* menu = findMenu(client, id);
  if (!menu) sendText(client, kInvalidMenu);
  return menu;
}

// A new menu's id, or the error answered when there is none left (or the
// client holds as many menus as it may).
bool nextMenuIdOrError(bbClient& client, int32_t& id) {
  if (mayMakeMenu(client) && nextMenuId(client, id)) return true;
  sendText(client, kMenuCreationFailed);
  return false;
}

}  // namespace

Outcome makeMenuCommand(const char* text, bbClient& client) {
  bbString title(true);
  if (!parseArguments(text, {&title})) return Outcome::kBadArguments;
  int32_t id;
  if (!nextMenuIdOrError(client, id)) return Outcome::kReplied;
  return registerMenu(client, id, MakeMenu(title.text));
}

Outcome makeNamedMenuCommand(const char* text, bbClient& client) {
  bbString title(false);
  bbString idText(false);
  bbBool popup(true);
  if (!parseArguments(text, {&title, &idText, &popup})) {
    return Outcome::kBadArguments;
  }
  int32_t id;
  if (!nextMenuIdOrError(client, id)) return Outcome::kReplied;
  return registerMenu(client, id,
                      MakeNamedMenu(title.text, idText.text, popup.flag));
}

Outcome showMenuCommand(const char* text, bbClient& client) {
  bbInt id(true);
  if (!parseArguments(text, {&id})) return Outcome::kBadArguments;
  Menu* menu = menuOrError(client, id.number);
  if (!menu) return Outcome::kReplied;
  ShowMenu(menu);
  return Outcome::kDone;
}

Outcome delMenuCommand(const char* text, bbClient& client) {
  bbInt id(true);
  if (!parseArguments(text, {&id})) return Outcome::kBadArguments;
  Menu* menu = menuOrError(client, id.number);
  if (!menu) return Outcome::kReplied;
  DelMenu(menu);
  commandsOf(client).menus->menus.erase(
      id.number);  // menuOrError found it there
  forgetItems(client, id.number);
  return Outcome::kDone;
}

Outcome makeSubMenuCommand(const char* text, bbClient& client) {
  bbInt parentId(false);
  bbInt childId(false);
  bbString title(true);
  if (!parseArguments(text, {&parentId, &childId, &title})) {
    return Outcome::kBadArguments;
  }
  Menu* parent = menuOrError(client, parentId.number);
  if (!parent) return Outcome::kReplied;
  Menu* child = findMenu(client, childId.number);
  if (!child) {
    sendText(client, kInvalidSubmenu);
    return Outcome::kReplied;
  }
  if (!itemAllowed(client)) return Outcome::kReplied;
  return reportItemCreation(client, parentId.number,
                            MakeSubmenu(parent, child, title.text));
}

Outcome makeMenuNOPCommand(const char* text, bbClient& client) {
  bbInt id(false);
  bbString title(true);
  if (!parseArguments(text, {&id, &title})) return Outcome::kBadArguments;
  Menu* menu = menuOrError(client, id.number);
  if (!menu || !itemAllowed(client)) return Outcome::kReplied;
  return reportItemCreation(client, id.number, MakeMenuNOP(menu, title.text));
}

Outcome makeMenuItemCommand(const char* text, bbClient& client) {
  bbInt id(false);
  bbString title(false);
  bbString command(false);
  bbBool indicator(true);
  if (!parseArguments(text, {&id, &title, &command, &indicator})) {
    return Outcome::kBadArguments;
  }
  Menu* menu = menuOrError(client, id.number);
  if (!menu || !itemAllowed(client)) return Outcome::kReplied;
  return reportItemCreation(
      client, id.number,
      MakeMenuItem(menu, title.text, command.text, indicator.flag));
}

Outcome makeMenuItemIntCommand(const char* text, bbClient& client) {
  bbInt id(false);
  bbString title(false);
  bbString command(false);
  bbInt value(false);
  bbInt minimum(false);
  bbInt maximum(true);
  if (!parseArguments(text,
                      {&id, &title, &command, &value, &minimum, &maximum})) {
    return Outcome::kBadArguments;
  }
  Menu* menu = menuOrError(client, id.number);
  if (!menu || !itemAllowed(client)) return Outcome::kReplied;
  return reportItemCreation(
      client, id.number,
      MakeMenuItemInt(menu, title.text, command.text, value.number,
                      minimum.number, maximum.number));
}

Outcome makeMenuItemStringCommand(const char* text, bbClient& client) {
  bbInt id(false);
  bbString title(false);
  bbString command(false);
  bbString initial(true);
  if (!parseArguments(text, {&id, &title, &command, &initial})) {
    return Outcome::kBadArguments;
  }
  Menu* menu = menuOrError(client, id.number);
  if (!menu || !itemAllowed(client)) return Outcome::kReplied;
  return reportItemCreation(
      client, id.number,
      MakeMenuItemString(menu, title.text, command.text, initial.text));
}

}  // namespace quayport
