// The window's context menu as the backend leaves it: the engine's full default menu goes in, and
// only the editing items (and "Inspect Element" in a debug build) come out.
#include "platform/linux/window/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace brisel::platform::linux_backend {
namespace {

// Every item the engine puts into its default menus, in its order, with separators.
WebKitContextMenu* engine_menu() {
  // NO_ACTION serves as the mark for a separator, here and in the lists that actions_of() returns,
  // so both can be compared entry by entry.
  const WebKitContextMenuAction actions[] = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,  // separator
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
      WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
  };
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const WebKitContextMenuAction action : actions) {
    // A new item starts with a floating reference that the menu takes over, so items are not
    // released one by one.
    webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  // The caller owns the menu and must unref it.
  return menu;
}

// The menu as a list of actions, separators as NO_ACTION.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  // The list belongs to the menu and is only walked here, not freed.
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    // Separators are recognised first and written as NO_ACTION, so an expected list shows where
    // each one stands, not just which actions were kept.
    actions.push_back(webkit_context_menu_item_is_separator(item)
                          ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                          : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

// Of the 22 entries that go in, 10 are left, or 12 in a debug build. The separator after the
// navigation items must go, as nothing kept stands before it, and so must the one before "Inspect
// Element" when that item is removed. Separators between kept groups stay.
TEST(ContextMenu, KeepsEditingOnlyWithNoNavigation) {
  for (const bool debug_build : {false, true}) {
    WebKitContextMenu* menu = engine_menu();
    // Changes the menu in place, so the same object is read afterwards.
    prune_context_menu(menu, debug_build);
    std::vector<WebKitContextMenuAction> expected = {
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
    // The inspector item brings back the separator in front of it, which now has something on both
    // sides.
    if (debug_build) {
      expected.push_back(WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
      expected.push_back(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
    }
    EXPECT_EQ(actions_of(menu), expected) << "debug build: " << debug_build;
    g_object_unref(menu);
  }
}

// Four navigation items, each followed by a separator: eight entries go in and none may remain.
// Pruning as a debug build shows that it keeps an inspector item already there but does not add
// one.
TEST(ContextMenu, AMenuOfNavigationOnlyEndsEmpty) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const WebKitContextMenuAction action :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  }
  prune_context_menu(menu, true);
  EXPECT_EQ(webkit_context_menu_get_n_items(menu), 0U);
  g_object_unref(menu);
}

// Any one of the four properties is enough for an offer, and none of them means no offer. Fields
// left out of a row keep their defaults, so the first row is a target with nothing set.
TEST(ContextMenu, IsOfferedOnlyWhereAKeptItemCanAct) {
  const std::pair<ContextTarget, bool> table[] = {
      {{}, false},  // plain text with nothing selected, or the page's background
      {{.editable = true}, true},
      {{.selection = true}, true},
      {{.link = true}, true},
      {{.image = true}, true},
      {{.editable = true, .selection = true}, true},
  };
  for (const auto& [target, expected] : table) {
    EXPECT_EQ(offers_context_menu(target), expected)
        << "editable " << target.editable << ", selection " << target.selection << ", link "
        << target.link << ", image " << target.image;
  }
}

TEST(ContextMenu, IsShownOnlyWithAKeptItemAndAnOffer) {
  // What the engine offers on plain text with nothing selected: navigation only.
  WebKitContextMenu* navigation = webkit_context_menu_new();
  for (const WebKitContextMenuAction action :
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}) {
    webkit_context_menu_append(navigation, webkit_context_menu_item_new_from_stock_action(action));
  }
  // Pruned as a release build, so "Inspect Element" goes along with the navigation and the menu is
  // left with nothing to show.
  prune_context_menu(navigation, false);
  EXPECT_FALSE(shows_context_menu({}, navigation, false));
  // The selection alone would earn an offer, so this call fails purely because the menu is empty;
  // the call above lacks both.
  EXPECT_FALSE(shows_context_menu({.selection = true}, navigation, false)) << "nothing kept";
  g_object_unref(navigation);

  // A menu left with separators alone is empty too.
  WebKitContextMenu* separators = webkit_context_menu_new();
  // Added by hand and not pruned, so the function itself has to see that one entry is not yet one
  // usable item.
  webkit_context_menu_append(separators, webkit_context_menu_item_new_separator());
  EXPECT_FALSE(shows_context_menu({.selection = true}, separators, false));
  g_object_unref(separators);

  // One usable item, the same in all three calls below, so the results differ only through the
  // target and the debug flag.
  WebKitContextMenu* copy = webkit_context_menu_new();
  webkit_context_menu_append(
      copy, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  EXPECT_TRUE(shows_context_menu({.selection = true}, copy, false));
  EXPECT_FALSE(shows_context_menu({}, copy, false)) << "no offer: no menu, whatever it holds";
  // The same empty target as in the call before: the debug flag stands in for the missing offer.
  EXPECT_TRUE(shows_context_menu({}, copy, true)) << "a debug build inspects anywhere";
  g_object_unref(copy);
}

}  // namespace
}  // namespace brisel::platform::linux_backend
