#include "host/menu_registry.h"

#include <algorithm>

#include "host/text_escape.h"

namespace quayhost {
namespace {

// Nesting beyond this is not shown; no menu a person reads is this deep.
constexpr size_t kMaxTreeDepth = 32;
// A tree whose submenus are shared many times over grows fast; stop there.
constexpr size_t kMaxTreeLines = 10000;

const char* kindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::kSubmenu:
      return "submenu";
    case ItemKind::kNop:
      return "nop";
    case ItemKind::kItem:
      return "item";
    case ItemKind::kInt:
      return "int";
    case ItemKind::kString:
      return "string";
  }
  return "?";
}

}  // namespace

Menu* MenuRegistry::menuHandle(uint64_t number) {
  return reinterpret_cast<Menu*>(kHandleBase +
                                 static_cast<uintptr_t>(number * 2));
}

uint64_t MenuRegistry::menuNumber(const Menu* menu) {
  uintptr_t value = reinterpret_cast<uintptr_t>(menu);
  if (value < kHandleBase) return 0;  // null, or a handle cut to 32 bits
  value -= kHandleBase;
  return (value & 1) ? 0 : value / 2;
}

MenuItem* MenuRegistry::itemHandle(uint64_t number) {
  return reinterpret_cast<MenuItem*>(kHandleBase +
                                     static_cast<uintptr_t>(number * 2 + 1));
}

uint64_t MenuRegistry::itemNumber(const MenuItem* item) {
  uintptr_t value = reinterpret_cast<uintptr_t>(item);
  if (value < kHandleBase) return 0;
  value -= kHandleBase;
  return (value & 1) ? value / 2 : 0;
}

MenuRecord& MenuRegistry::newMenu(std::string title) {
  // Incremented before use, so the first menu is 1 and 0 stays free to mean "no menu".
  uint64_t number = ++lastMenu_;
  MenuRecord& menu = menus_[number];
  menu.number = number;
  menu.title = std::move(title);
  return menu;
}

Menu* MenuRegistry::makeMenu(std::string title) {
  return menuHandle(newMenu(std::move(title)).number);
}

Menu* MenuRegistry::makeNamedMenu(std::string title, std::string id,
                                  bool popup) {
  MenuRecord& menu = newMenu(std::move(title));
  menu.named = true;
  menu.id = std::move(id);
  menu.popup = popup;
  return menuHandle(menu.number);
}

// The child may be the menu itself or one that already leads to it. Such cycles are accepted here
// and cut when the tree is printed.
MenuItem* MenuRegistry::addSubmenu(Menu* menu, Menu* child, std::string title) {
  uint64_t childNumber = menuNumber(child);
  if (!find(childNumber)) return nullptr;
  MenuItemRecord item;
  item.kind = ItemKind::kSubmenu;
  item.title = std::move(title);
  item.submenu = childNumber;
  MenuItem* handle = insertItem(menu, std::move(item));
  // Indexed only once the item exists. deleteMenu(child) relies on this entry to find and remove
  // the item.
  if (handle) openedBy_[childNumber].insert(itemNumber(handle));
  return handle;
}

MenuItem* MenuRegistry::addItem(Menu* menu, MenuItemRecord item) {
  // A submenu item added this way would miss its entry in openedBy_ and would outlive the menu it
  // opens, so addSubmenu is the only way in.
  if (item.kind == ItemKind::kSubmenu) return nullptr;
  return insertItem(menu, std::move(item));
}

MenuItem* MenuRegistry::insertItem(Menu* menu, MenuItemRecord item) {
  auto found = menus_.find(menuNumber(menu));
  if (found == menus_.end() || found->first == 0) return nullptr;
  item.number = ++lastItem_;
  item.menu = found->first;
  found->second.items.push_back(item.number);
  // Taken before `item` is moved into the map, since the handle is built from it afterwards.
  uint64_t number = item.number;
  items_.emplace(number, std::move(item));
  return itemHandle(number);
}

void MenuRegistry::forgetItem(uint64_t number) {
  auto item = items_.find(number);
  if (item == items_.end()) return;
  if (item->second.kind == ItemKind::kSubmenu) {
    auto openers = openedBy_.find(item->second.submenu);
    if (openers != openedBy_.end()) {
      openers->second.erase(number);
      // Empty sets are dropped, so a menu has an entry in openedBy_ only while some item opens it.
      if (openers->second.empty()) openedBy_.erase(openers);
    }
  }
  items_.erase(item);
}

// Example: I1 in M1 and I2 in M3 both open M2, and M3 also holds I3. Deleting M2 finds the openers
// {1, 2} and the holders {1, 3}, filters I1 and I2 out of the two lists, keeps I3, and then erases
// both item records and M2.
bool MenuRegistry::deleteMenu(Menu* handle) {
  uint64_t number = menuNumber(handle);
  auto menu = menus_.find(number);
  if (number == 0 || menu == menus_.end()) return false;
  // Its own items go with it: no need to take each out of its list.
  for (uint64_t item : menu->second.items) forgetItem(item);
  // Looked up only after the menu's own items are forgotten. If I1 in M1 opens M1 itself,
  // forgetItem(1) erases this very entry, and an iterator taken earlier would dangle.
  auto openers = openedBy_.find(number);
  if (openers != openedBy_.end()) {
    std::set<uint64_t> pointing = std::move(openers->second);
    openedBy_.erase(openers);
    // One pass over each menu that holds such items.
    std::set<uint64_t> holders;
    for (uint64_t item : pointing) {
      auto record = items_.find(item);
      if (record != items_.end()) holders.insert(record->second.menu);
    }
    for (uint64_t holder : holders) {
      auto held = menus_.find(holder);
      if (held == menus_.end() || holder == number) continue;
      std::vector<uint64_t>& list = held->second.items;
      list.erase(std::remove_if(
                     list.begin(), list.end(),
                     [&](uint64_t item) { return pointing.count(item) != 0; }),
                 list.end());
    }
    for (uint64_t item : pointing) items_.erase(item);
  }
  menus_.erase(number);
  return true;
}

// The pointer stays good until that menu is deleted, because inserting into a std::map does not
// move its other elements.
const MenuRecord* MenuRegistry::find(uint64_t number) const {
  auto menu = menus_.find(number);
  return number != 0 && menu != menus_.end() ? &menu->second : nullptr;
}

const MenuItemRecord* MenuRegistry::findItem(uint64_t number) const {
  auto item = items_.find(number);
  return item != items_.end() ? &item->second : nullptr;
}

std::string MenuRegistry::describeMenu(const MenuRecord& menu) {
  std::string line =
      "M" + std::to_string(menu.number) + " " + quoteText(menu.title);
  if (menu.named) {
    line += " named " + quoteText(menu.id) + (menu.popup ? " true" : " false");
  }
  return line;
}

// The part after the title depends on the kind. An int item with value 5 and range 0 to 10 ends in
// "5 0 10" after its command.
std::string MenuRegistry::describeItem(const MenuItemRecord& item) {
  std::string line = "I" + std::to_string(item.number) + " " +
                     kindName(item.kind) + " " + quoteText(item.title);
  switch (item.kind) {
    case ItemKind::kSubmenu:
      line += " M" + std::to_string(item.submenu);
      break;
    case ItemKind::kNop:
      break;
    case ItemKind::kItem:
      line +=
          " " + quoteText(item.command) + (item.indicator ? " true" : " false");
      break;
    case ItemKind::kInt:
      line += " " + quoteText(item.command) + " " + std::to_string(item.value) +
              " " + std::to_string(item.minimum) + " " +
              std::to_string(item.maximum);
      break;
    case ItemKind::kString:
      line += " " + quoteText(item.command) + " " + quoteText(item.initialText);
      break;
  }
  return line;
}

std::vector<std::string> MenuRegistry::listing() const {
  std::vector<std::string> lines;
  // The map is ordered by number, so menus come out in the order they were made.
  for (const auto& [number, menu] : menus_) {
    lines.push_back(describeMenu(menu));
    for (uint64_t item : menu.items) {
      lines.push_back("  " + describeItem(items_.at(item)));
    }
  }
  return lines;
}

std::vector<std::string> MenuRegistry::tree(uint64_t menu) const {
  std::vector<std::string> lines;
  const MenuRecord* record = find(menu);
  if (!record) return lines;
  lines.push_back(describeMenu(*record));
  std::vector<uint64_t> path;
  appendTree(menu, "  ", &path, &lines);
  return lines;
}

void MenuRegistry::appendTree(uint64_t menu, const std::string& indent,
                              std::vector<uint64_t>* path,
                              std::vector<std::string>* lines) const {
  const MenuRecord* record = find(menu);
  // The root arrives with an empty path, so 32 nested levels have their items listed. A submenu
  // item at the last level still gets its own line, but is not opened.
  if (!record || path->size() >= kMaxTreeDepth) return;
  path->push_back(menu);
  for (uint64_t number : record->items) {
    if (lines->size() >= kMaxTreeLines) {
      // When a nested call stops here, each outer loop may meet the same limit at its next item.
      // The test on the last line keeps "..." from being added twice, so the result has at most
      // 10001 lines.
      if (lines->back() != "...") lines->push_back("...");
      break;
    }
    const MenuItemRecord& item = items_.at(number);
    lines->push_back(indent + describeItem(item));
    // Only menus on the way down from the root count as open. A menu shared by two branches is
    // thus printed under both, while an item that leads back to an ancestor is shown but not
    // followed.
    bool open =
        std::find(path->begin(), path->end(), item.submenu) != path->end();
    if (item.kind == ItemKind::kSubmenu && !open) {
      appendTree(item.submenu, indent + "  ", path, lines);
    }
  }
  path->pop_back();
}

}  // namespace quayhost
