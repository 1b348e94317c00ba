#pragma once
// Where the program's own menu opens for a host's click. Hosts that ask the item to act on a
// click (Activate) pass the click's screen point, but not all of them pass the right one: MATE's
// notification area sends x 0 whatever the icon's place. The point is taken when it lies on the
// monitor the pointer is on and neither coordinate is 0 (no panel's icon sits in the screen's
// first row or column); otherwise the menu opens at the pointer, where the click happened.

#include <optional>
#include <span>

namespace brisel::platform::linux_backend {

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool holds(ScreenPoint point) const {
    return point.x >= x && point.y >= y && point.x - x < width && point.y - y < height;
  }
};

// `pointer` is none where it cannot be read; `monitors` are the screen's monitors in screen
// coordinates (none known: every point counts as on a screen).
ScreenPoint menu_point(ScreenPoint given, std::optional<ScreenPoint> pointer,
                       std::span<const ScreenArea> monitors);

}  // namespace brisel::platform::linux_backend
