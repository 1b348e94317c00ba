#pragma once
// The window's context menu: editing and copying only. The engine's default menu also offers Back,
// Forward, Reload and Stop, which take the window off the cockpit or sign it out, and link, image
// and media items that would download or open pages the shell does not handle. Kept: copy, cut,
// paste, delete and select-all, the copies to the clipboard of a link's address, of an image and
// of an image's address (they open nothing), and "Inspect Element" in a debug build.

#include <webkit2/webkit2.h>

namespace brisel::platform::linux_backend {

#ifdef NDEBUG
inline constexpr bool kDebugBuild = false;
#else
inline constexpr bool kDebugBuild = true;
#endif

// What lies under the pointer of a right click, as far as the menu is concerned.
struct ContextTarget {
  bool editable = false;   // a text field or editable content: cut, paste, select all
  bool selection = false;  // selected text: copy
  bool link = false;       // copy the link's address
  bool image = false;      // copy the image or its address
};

// A menu is offered only where one of the kept items can act: on plain text with nothing
// selected (or on the page's background) there is nothing to offer, and no menu, not even an
// empty one, is shown.
bool offers_context_menu(const ContextTarget& target);

// Whether the engine's menu, pruned, is shown at all: at least one kept item, and an offer (a
// debug build offers "Inspect Element" everywhere).
bool shows_context_menu(const ContextTarget& target, WebKitContextMenu* pruned,
                        bool debug_build = kDebugBuild);

// What the engine's hit test found.
ContextTarget context_target(WebKitHitTestResult* hit);

// True for an item the window's menu keeps. `debug_build` keeps "Inspect Element" too.
bool keep_context_menu_action(WebKitContextMenuAction action, bool debug_build);

// Removes from `menu` every item not kept, and the separators left at either end or doubled.
void prune_context_menu(WebKitContextMenu* menu, bool debug_build = kDebugBuild);

}  // namespace brisel::platform::linux_backend
