#pragma once
// Which handler a navigation the engine reports goes to. A request for a new window, and a
// navigation the user made with Ctrl or Shift held or with the middle button (a browser would
// open those in a new window or tab), go to the new-window handler, so they open in the default
// browser and never move the window. Everything else goes to the navigation filter.

#include <cstdint>

namespace brisel::platform {

enum class NavigationRoute { filter, new_window };

struct NavigationFacts {
  bool new_window_requested = false;  // the engine asks for a new window ("_blank", script)
  std::uint32_t mouse_button = 0;     // 0 none, 1 primary, 2 middle, 3 secondary
  bool ctrl = false;
  bool shift = false;
};

constexpr NavigationRoute route_navigation(const NavigationFacts& facts) {
  if (facts.new_window_requested) return NavigationRoute::new_window;
  if (facts.ctrl || facts.shift || facts.mouse_button == 2) return NavigationRoute::new_window;
  return NavigationRoute::filter;
}

}  // namespace brisel::platform
