#pragma once
// The default window icon: 32 x 32 pixels of RGBA, 8 bits per channel, rows from the top.

#include <array>
#include <cstdint>

namespace brisel::shell {

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

// The artwork, drawn once at compile time: the splash page's pulsing dot (#38bdf8) inside a ring
// on a rounded dark square (#15191c), edges smoothed by 4 x 4 supersampling.
const IconPixels& default_icon_pixels();

}  // namespace brisel::shell
