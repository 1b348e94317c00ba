/*
 * Cuts the engine's context menu down to the kept actions and decides whether the rest is worth
 * showing. Pruning must come first: shows_context_menu takes any entry that is not a separator as
 * a kept item. No state is held between calls.
 */
#include "platform/linux/window/context_menu.h"

#include <vector>

namespace brisel::platform::linux_backend {

bool offers_context_menu(const ContextTarget& target) {
  return target.editable || target.selection || target.link || target.image;
}

bool shows_context_menu(const ContextTarget& target, WebKitContextMenu* pruned, bool debug_build) {
  if (!debug_build && !offers_context_menu(target)) return false;
  for (GList* entry = webkit_context_menu_get_items(pruned); entry != nullptr;
       entry = entry->next) {
    if (!webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(entry->data)))
      return true;
  }
  return false;
}

ContextTarget context_target(WebKitHitTestResult* hit) {
  ContextTarget target;
  // With no hit test every flag stays false, so only a debug build can still show a menu.
  if (hit == nullptr) return target;
  target.editable = webkit_hit_test_result_context_is_editable(hit) != FALSE;
  target.selection = webkit_hit_test_result_context_is_selection(hit) != FALSE;
  target.link = webkit_hit_test_result_context_is_link(hit) != FALSE;
  target.image = webkit_hit_test_result_context_is_image(hit) != FALSE;
  return target;
}

bool keep_context_menu_action(WebKitContextMenuAction action, bool debug_build) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return debug_build;
    // An allowlist: custom items and actions a newer engine adds are dropped until listed above.
    default:
      return false;
  }
}

void prune_context_menu(WebKitContextMenu* menu, bool debug_build) {
  // Removal waits until the walk ends, since it changes the very list being walked.
  std::vector<WebKitContextMenuItem*> doomed;
  bool last_kept_is_separator = true;  // no separator at the top
  WebKitContextMenuItem* trailing_separator = nullptr;
  for (GList* entry = webkit_context_menu_get_items(menu); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (last_kept_is_separator) {
        doomed.push_back(item);
      } else {
        // Kept provisionally: a later kept item confirms it, else it goes after the loop. In a
        // release build, Copy, separator, Reload, separator, Inspect Element ends as Copy alone.
        last_kept_is_separator = true;
        trailing_separator = item;
      }
      continue;
    }
    if (keep_context_menu_action(webkit_context_menu_item_get_stock_action(item), debug_build)) {
      last_kept_is_separator = false;
      trailing_separator = nullptr;
    } else {
      // The separator flag stays as it was, so separators on both sides of a removed item count as
      // doubled.
      doomed.push_back(item);
    }
  }
  if (trailing_separator != nullptr) doomed.push_back(trailing_separator);
  for (WebKitContextMenuItem* item : doomed) webkit_context_menu_remove(menu, item);
}

}  // namespace brisel::platform::linux_backend
