#pragma once
// The tray's artwork at the sizes panels ask for, and the same with a warning mark for the times
// the item needs attention: the build's renderings of the application icon (AppConfig) at those
// sizes. Larger renderings stay out of the tray: every panel reads the pixmaps over D-Bus.

#include <vector>

#include "platform/platform.h"

namespace brisel::shell {

// The sizes the tray offers, in pixels (square).
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64};

// The renderings at the sizes above, smallest first; a size the build lacks is left out.
const std::vector<platform::Image>& tray_icons();
const std::vector<platform::Image>& tray_attention_icons();

}  // namespace brisel::shell
