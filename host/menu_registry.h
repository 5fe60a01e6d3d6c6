// The host's menus: the truth about every menu and item a plugin made.
//
// Handles given to the plugin are tagged numbers, not addresses: menu M<n> is
// the value kHandleBase + 2n and item I<n> the value kHandleBase + 2n + 1.
// Numbers are never reused, so a handle that outlived its menu can never
// reach another one, and every call checks a handle against the live menus
// first. Nothing here is freed twice whatever order of deletions the plugin
// makes.
//
// Where pointers are 64 bits wide (x64 Windows, Linux), kHandleBase is 4 GiB:
// every handle has bits above the low 32, as a real shell's heap pointers
// have, so a plugin that cut one to 32 bits (through an int, a LONG or a
// DWORD) would hand back a value that names no menu, and its menus would fail
// in every test rather than only on a user's machine.
//
// A submenu item points at a menu that lives on by itself: deleting a menu
// frees the menu and its own items and removes every submenu item elsewhere
// that points at it, but leaves the menus it points at alone (the plugin
// deletes each of its menus by its own handle).
#ifndef QUAYPORT_HOST_MENU_REGISTRY_H_
#define QUAYPORT_HOST_MENU_REGISTRY_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/host_api.h"

namespace quayhost {

enum class ItemKind { kSubmenu, kNop, kItem, kInt, kString };

struct MenuItemRecord {
  uint64_t number = 0;
  uint64_t menu = 0;  // the menu holding the item
  ItemKind kind = ItemKind::kNop;
  std::string title;
  std::string command;     // kItem, kInt, kString
  bool indicator = false;  // kItem
  int value = 0;           // kInt, with minimum and maximum
  int minimum = 0;
  int maximum = 0;
  std::string initialText;  // kString
  uint64_t submenu = 0;     // kSubmenu: the menu it opens
};

struct MenuRecord {
  uint64_t number = 0;
  std::string title;
  bool named = false;  // made by MakeNamedMenu, with id and popup
  std::string id;
  bool popup = false;
  std::vector<uint64_t> items;  // in order
};

class MenuRegistry {
 public:
  // Above every 32-bit value where a pointer can hold one; 0 otherwise.
  static constexpr uintptr_t kHandleBase =
      sizeof(uintptr_t) > 4 ? static_cast<uintptr_t>(uint64_t{1} << 32) : 0;

  static Menu* menuHandle(uint64_t number);
  // 0 for null and for values that are no menu handle.
  static uint64_t menuNumber(const Menu* menu);
  static MenuItem* itemHandle(uint64_t number);
  static uint64_t itemNumber(const MenuItem* item);

  Menu* makeMenu(std::string title);
  Menu* makeNamedMenu(std::string title, std::string id, bool popup);
  // Null when `menu` (or `child`) is not a live menu.
  MenuItem* addSubmenu(Menu* menu, Menu* child, std::string title);
  // Any kind but kSubmenu; the record's number and menu are filled in.
  MenuItem* addItem(Menu* menu, MenuItemRecord item);
  // False when `menu` is not a live menu. Linear in the items removed and in
  // the menus that held submenu items opening it.
  bool deleteMenu(Menu* menu);

  const MenuRecord* find(uint64_t number) const;
  const MenuRecord* find(const Menu* menu) const {
    return find(menuNumber(menu));
  }
  const MenuItemRecord* findItem(uint64_t number) const;
  const std::map<uint64_t, MenuRecord>& menus() const { return menus_; }
  size_t itemCount() const { return items_.size(); }

  // Listing lines (without a leading "- "): each menu, then each of its items
  // indented by two blanks.
  std::vector<std::string> listing() const;
  // The tree under `menu`: its line, then its items indented by two blanks,
  // each submenu's items below it two blanks further. A menu already open
  // higher up (a cycle) is not opened again; a very large tree ends in a
  // line "...".
  std::vector<std::string> tree(uint64_t menu) const;

  static std::string describeMenu(const MenuRecord& menu);
  static std::string describeItem(const MenuItemRecord& item);

 private:
  MenuRecord& newMenu(std::string title);
  MenuItem* insertItem(Menu* menu, MenuItemRecord item);
  // Forgets the item's record and its entry among the openers of the menu it
  // opens; the menu holding it is left to the caller.
  void forgetItem(uint64_t item);
  void appendTree(uint64_t menu, const std::string& indent,
                  std::vector<uint64_t>* path,
                  std::vector<std::string>* lines) const;

  std::map<uint64_t, MenuRecord> menus_;
  std::map<uint64_t, MenuItemRecord> items_;
  // For each menu, the submenu items elsewhere that open it.
  std::map<uint64_t, std::set<uint64_t>> openedBy_;
  uint64_t lastMenu_ = 0;
  uint64_t lastItem_ = 0;
};

}  // namespace quayhost

#endif  // QUAYPORT_HOST_MENU_REGISTRY_H_
