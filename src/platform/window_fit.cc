/*
 * Caps the configured size at the work area less the frame allowance, then caps the minimum at
 * that result, so a fitted minimum never exceeds the fitted size.
 */
#include "platform/window_fit.h"

#include <algorithm>

namespace brisel::platform {
namespace {

int fit(int wanted, int room) {
  // The outer max wins when room is negative: a work area 10 wide leaves -6, giving 1.
  return std::max(1, std::min(wanted, room));
}

}  // namespace

FittedSize fit_window(WindowSize configured, WindowSize minimum, WindowSize work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return {configured, minimum};
  // For example, 1280x800 on a 1024x768 work area becomes 1008x720.
  const WindowSize size{fit(configured.width, work_area.width - kFrameAllowance.width),
                        fit(configured.height, work_area.height - kFrameAllowance.height)};
  // A minimum of 0 stays none.
  const WindowSize least{minimum.width > 0 ? std::min(minimum.width, size.width) : 0,
                         minimum.height > 0 ? std::min(minimum.height, size.height) : 0};
  return {size, least};
}

}  // namespace brisel::platform
