/*
 * Settles a host's click point against the pointer, which wins when the two are not on one
 * monitor.
 */
#include "platform/linux/tray/menu_point.h"

#include <algorithm>

namespace brisel::platform::linux_backend {
namespace {

const ScreenArea* monitor_of(ScreenPoint point, std::span<const ScreenArea> monitors) {
  const auto found = std::find_if(monitors.begin(), monitors.end(),
                                  [point](const ScreenArea& area) { return area.holds(point); });
  return found == monitors.end() ? nullptr : &*found;
}

}  // namespace

ScreenPoint menu_point(ScreenPoint given, std::optional<ScreenPoint> pointer,
                       std::span<const ScreenArea> monitors) {
  if (!pointer) return given;
  if (given.x == 0 || given.y == 0) return *pointer;
  if (monitors.empty()) return given;
  const ScreenArea* at = monitor_of(given, monitors);
  // Both lookups point into the same span, so equal addresses mean one monitor; the null test is
  // needed because two points off every monitor would compare equal.
  if (at == nullptr || at != monitor_of(*pointer, monitors)) return *pointer;
  return given;
}

}  // namespace brisel::platform::linux_backend
