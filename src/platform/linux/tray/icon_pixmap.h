#pragma once
// The status item's icon as the protocol carries it: 32-bit ARGB pixels in network byte order
// (bytes A, R, G, B), rows from the top, colours unchanged.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace brisel::platform::linux_backend {

struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// Nothing when the image is empty or its byte count is not width × height × 4.
std::optional<std::vector<std::uint8_t>> argb32_pixmap(const Image& image);

// Every image converted, in order; nothing when any of them is unusable.
std::optional<std::vector<Pixmap>> argb32_pixmaps(const std::vector<Image>& images);

}  // namespace brisel::platform::linux_backend
