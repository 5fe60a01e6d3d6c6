/*
 * Exercises the registry that hands out menu and item handles, links menus through submenu items
 * and cleans up when a menu is deleted. Each test builds its own registry, so numbering starts at
 * 1 and expected texts such as "M1" or "I3" follow from the order of the calls. Menus and items
 * are counted separately, and submenu items draw on the same count as other items. The handles are
 * opaque, so results are read back through find, itemCount, listing and tree.
 */
#include "host/menu_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quayhost {
namespace {

// Fields not set here keep the defaults of MenuItemRecord; a test that needs an indicator, a range
// or an initial text changes the returned copy before adding it.
MenuItemRecord commandItem(const char* title, const char* command) {
  MenuItemRecord item;
  item.kind = ItemKind::kItem;
  item.title = title;
  item.command = command;
  return item;
}

TEST(MenuRegistryTest, HandlesAreTaggedNumbersNeverReused) {
  MenuRegistry menus;
  Menu* first = menus.makeMenu("one");
  ASSERT_TRUE(menus.deleteMenu(first));
  Menu* second = menus.makeMenu("two");
  EXPECT_NE(first, second);
  // Number 1 went to the deleted menu and is not given out again; if it were, the stale handle
  // would reach the new menu.
  EXPECT_EQ(MenuRegistry::menuNumber(second), 2u);
  EXPECT_EQ(menus.find(first), nullptr);  // the old handle reaches nothing
  EXPECT_EQ(menus.addItem(first, commandItem("x", "@x")), nullptr);
  // The refused call above used up no number, so this first real item is 1.
  MenuItem* item = menus.addItem(second, commandItem("x", "@x"));
  EXPECT_EQ(MenuRegistry::itemNumber(item), 1u);
  // An item handle is no menu handle, and null is neither.
  EXPECT_EQ(MenuRegistry::menuNumber(reinterpret_cast<Menu*>(item)), 0u);
  EXPECT_EQ(menus.find(static_cast<Menu*>(nullptr)), nullptr);
  EXPECT_FALSE(menus.deleteMenu(nullptr));
}

// Where pointers are 64 bits wide, every handle needs more than 32 of them,
// and the same handle cut to its low 32 bits (as a cast through int, LONG or
// DWORD would leave it) reaches nothing, so a plugin that cuts one fails.
TEST(MenuRegistryTest, HandlesOfA64BitHostDoNotFitIn32Bits) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "pointers are 32 bits wide here";
  MenuRegistry menus;
  Menu* menu = menus.makeMenu("m");
  Menu* named = menus.makeNamedMenu("n", "id", true);
  MenuItem* item = menus.addItem(menu, commandItem("x", "@x"));
  MenuItem* submenu = menus.addSubmenu(menu, named, "sub");
  // Clears the upper half of the handle. The check that each whole handle exceeds 0xFFFFFFFF
  // proves that this changes it.
  auto cut = [](const void* handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
  };
  for (const void* handle :
       {static_cast<const void*>(menu), static_cast<const void*>(named),
        static_cast<const void*>(item), static_cast<const void*>(submenu)}) {
    EXPECT_GT(reinterpret_cast<uintptr_t>(handle), uintptr_t{0xFFFFFFFFu});
    // Each cut value is read both as a menu and as an item handle, so a cut handle of one sort
    // cannot turn into a valid one of the other.
    EXPECT_EQ(MenuRegistry::menuNumber(reinterpret_cast<Menu*>(cut(handle))),
              0u);
    EXPECT_EQ(
        MenuRegistry::itemNumber(reinterpret_cast<MenuItem*>(cut(handle))), 0u);
  }
  Menu* menuCut = reinterpret_cast<Menu*>(cut(menu));
  EXPECT_EQ(menus.addItem(menuCut, commandItem("y", "@y")), nullptr);
  EXPECT_EQ(menus.addSubmenu(menu, reinterpret_cast<Menu*>(cut(named)), "s"),
            nullptr);
  EXPECT_FALSE(menus.deleteMenu(menuCut));
  ASSERT_NE(menus.find(menu), nullptr);
  // The two are the item and the submenu item added with whole handles; the refused calls in
  // between left nothing behind.
  EXPECT_EQ(menus.find(menu)->items.size(), 2u);
  EXPECT_TRUE(menus.deleteMenu(menu));  // the whole handle still works
}

TEST(MenuRegistryTest, DeletingTwiceOrAHandleRegisteredTwiceIsHarmless) {
  MenuRegistry menus;
  Menu* menu = menus.makeMenu("m");
  menus.addItem(menu, commandItem("a", "@a"));
  EXPECT_TRUE(menus.deleteMenu(menu));
  EXPECT_FALSE(menus.deleteMenu(menu));  // as for a handle held under two ids
  EXPECT_TRUE(menus.menus().empty());
  // The item "a" went with its menu, without a call of its own.
  EXPECT_EQ(menus.itemCount(), 0u);
}

// Items are numbered I1 to I6 in the order of the calls. Deleting the child removes its own I6 and
// its openers I2, I4 and I5, two of which sit in the same parent. I1 and I3 keep their numbers and
// their order, which leaves a count of 2. An opener left behind would lead to a menu that is gone.
TEST(MenuRegistryTest, DeletingAnAttachedChildDetachesItFromEveryParent) {
  MenuRegistry menus;
  Menu* parent = menus.makeMenu("parent");
  Menu* other = menus.makeMenu("other");
  Menu* child = menus.makeMenu("child");
  menus.addItem(parent, commandItem("before", "@b"));
  ASSERT_NE(menus.addSubmenu(parent, child, "sub"), nullptr);
  menus.addItem(parent, commandItem("after", "@a"));
  ASSERT_NE(menus.addSubmenu(other, child, "sub too"), nullptr);
  ASSERT_NE(menus.addSubmenu(other, child, "sub again"), nullptr);
  menus.addItem(child, commandItem("inside", "@i"));

  ASSERT_TRUE(menus.deleteMenu(child));
  EXPECT_EQ(menus.listing(),
            (std::vector<std::string>{
                "M1 \"parent\"", "  I1 item \"before\" \"@b\" false",
                "  I3 item \"after\" \"@a\" false", "M2 \"other\""}));
  EXPECT_EQ(menus.itemCount(), 2u);
  EXPECT_FALSE(menus.deleteMenu(child));
  // A dead handle is refused as the target of a submenu item too, not only as the menu to add to.
  EXPECT_EQ(menus.addSubmenu(parent, child, "dead"), nullptr);
}

// A submenu item refers to its menu without owning it: deleting the parent removes the opener
// "sub", while the child and its item "inside" stay, hence the count of 1.
TEST(MenuRegistryTest, DeletingAParentLeavesItsSubmenusAlive) {
  MenuRegistry menus;
  Menu* parent = menus.makeMenu("parent");
  Menu* child = menus.makeMenu("child");
  menus.addSubmenu(parent, child, "sub");
  menus.addItem(child, commandItem("inside", "@i"));
  ASSERT_TRUE(menus.deleteMenu(parent));
  ASSERT_NE(menus.find(child), nullptr);
  EXPECT_EQ(menus.itemCount(), 1u);
  // The child no longer counts the deleted item as an opener.
  EXPECT_TRUE(menus.deleteMenu(child));
  EXPECT_EQ(menus.itemCount(), 0u);
}

TEST(MenuRegistryTest, DescribesEveryKindOfItem) {
  MenuRegistry menus;
  Menu* menu = menus.makeNamedMenu("Named \"menu\"", "id", true);
  Menu* child = menus.makeMenu("child");
  menus.addSubmenu(menu, child, "sub");
  // The kind is left at its default, which the tree shows as nop.
  MenuItemRecord nop;
  nop.title = "nop";
  menus.addItem(menu, nop);
  MenuItemRecord item = commandItem("item", "@cmd");
  item.indicator = true;
  menus.addItem(menu, item);
  MenuItemRecord number = commandItem("int", "@n");
  number.kind = ItemKind::kInt;
  number.value = 5;
  number.minimum = -1;
  number.maximum = 10;
  menus.addItem(menu, number);
  MenuItemRecord text = commandItem("string", "@s");
  text.kind = ItemKind::kString;
  text.initialText = "init";
  menus.addItem(menu, text);
  MenuItemRecord submenuKind;
  submenuKind.kind = ItemKind::kSubmenu;
  EXPECT_EQ(menus.addItem(menu, submenuKind), nullptr);  // only addSubmenu

  // The tree is asked for by menu number, not by handle. Quotes within a title come out escaped,
  // and an int item shows its value, minimum and maximum in that order. The child is empty, so no
  // lines follow I1 at a deeper indent.
  EXPECT_EQ(menus.tree(1), (std::vector<std::string>{
                               "M1 \"Named \\\"menu\\\"\" named \"id\" true",
                               "  I1 submenu \"sub\" M2", "  I2 nop \"nop\"",
                               "  I3 item \"item\" \"@cmd\" true",
                               "  I4 int \"int\" \"@n\" 5 -1 10",
                               "  I5 string \"string\" \"@s\" \"init\""}));
}

// From M1 the tree goes down into M2, whose items lead back to M1 and to M2 itself. Both menus are
// already being shown, so I2 and I3 get their line but are not entered again; otherwise the walk
// would not end.
TEST(MenuRegistryTest, TreeShowsNestedMenusAndStopsAtCycles) {
  MenuRegistry menus;
  Menu* a = menus.makeMenu("a");
  Menu* b = menus.makeMenu("b");
  menus.addSubmenu(a, b, "to b");
  menus.addSubmenu(b, a, "back to a");
  menus.addSubmenu(b, b, "to itself");
  EXPECT_EQ(menus.tree(1),
            (std::vector<std::string>{"M1 \"a\"", "  I1 submenu \"to b\" M2",
                                      "    I2 submenu \"back to a\" M1",
                                      "    I3 submenu \"to itself\" M2"}));
  // A number that no menu has gives an empty list.
  EXPECT_TRUE(menus.tree(99).empty());
}

TEST(MenuRegistryTest, TreeOfManySharedSubmenusIsCut) {
  MenuRegistry menus;
  // Each menu opens the next one twice: 2^30 paths.
  std::vector<Menu*> chain;
  // No menu here leads back to itself, so the stop at cycles does not help: a shared submenu is
  // shown again under each opener, and the lines double with each level.
  for (int i = 0; i < 30; ++i) chain.push_back(menus.makeMenu("m"));
  for (int i = 0; i + 1 < 30; ++i) {
    menus.addSubmenu(chain[i], chain[i + 1], "x");
    menus.addSubmenu(chain[i], chain[i + 1], "y");
  }
  std::vector<std::string> lines = menus.tree(1);
  // The bound leaves room for 10000 lines and the closing "..." that marks the cut.
  EXPECT_LE(lines.size(), 10001u);
  EXPECT_EQ(lines.back(), "...");
}

}  // namespace
}  // namespace quayhost

namespace quayhost {
namespace {

// Deleting a menu with many items, opened from many submenu items of
// another menu, removes exactly those (one pass each, not one per item).
TEST(MenuRegistryTest, DeletingABigMenuRemovesItsItemsAndItsOpeners) {
  MenuRegistry menus;
  Menu* big = menus.makeMenu("big");
  Menu* holder = menus.makeMenu("holder");
  constexpr int kItems = 20000;
  // Each round adds one item to the big menu and two to the holder, an opener and then a kept
  // item. The openers are thus every second item of the holder, and the deletion has to pick them
  // out from between the others.
  for (int i = 0; i < kItems; ++i) {
    MenuItemRecord item;
    item.kind = ItemKind::kNop;
    item.title = "n";
    ASSERT_NE(menus.addItem(big, item), nullptr);
    ASSERT_NE(menus.addSubmenu(holder, big, "open"), nullptr);
    MenuItemRecord kept;
    kept.kind = ItemKind::kNop;
    kept.title = "kept";
    ASSERT_NE(menus.addItem(holder, kept), nullptr);
  }
  EXPECT_EQ(menus.itemCount(), 3u * kItems);
  ASSERT_TRUE(menus.deleteMenu(big));
  // Of 60000 items, 20000 were the big menu's own and 20000 were its openers, so 20000 remain.
  EXPECT_EQ(menus.itemCount(), static_cast<size_t>(kItems));
  const MenuRecord* left = menus.find(holder);
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->items.size(), static_cast<size_t>(kItems));
  // The holder's first item was an opener; with it gone, a kept one has moved to the front.
  EXPECT_EQ(menus.findItem(left->items.front())->title, "kept");
  ASSERT_TRUE(menus.deleteMenu(holder));
  EXPECT_EQ(menus.itemCount(), 0u);
}

}  // namespace
}  // namespace quayhost
