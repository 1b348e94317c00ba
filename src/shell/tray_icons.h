#pragma once
// The tray's artwork at the sizes panels ask for, and the same with a warning mark for the times
// the item needs attention. Drawn once, from the default window icon, on first use.

#include <span>
#include <vector>

#include "platform/platform.h"

namespace brisel::shell {

// The sizes the tray offers, in pixels (square).
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64};

// One image per size above, in that order; empty when the build carries no default icon.
const std::vector<platform::Image>& tray_icons();
const std::vector<platform::Image>& tray_attention_icons();

// `source` resampled to size × size: each new pixel is the area-weighted mean of the pixels it
// covers, colours weighted by their alpha. Pure; exposed for tests.
std::vector<std::uint8_t> resample_rgba(const platform::Image& source, int size);

// Paints the warning mark (an amber triangle with an exclamation mark, in the lower right) over
// a size × size RGBA image. Pure; exposed for tests.
void paint_warning_mark(std::span<std::uint8_t> rgba, int size);

}  // namespace brisel::shell
