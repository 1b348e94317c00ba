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

// True for an item the window's menu keeps. `debug_build` keeps "Inspect Element" too.
bool keep_context_menu_action(WebKitContextMenuAction action, bool debug_build);

// Removes from `menu` every item not kept, and the separators left at either end or doubled.
void prune_context_menu(WebKitContextMenu* menu, bool debug_build = kDebugBuild);

}  // namespace brisel::platform::linux_backend
