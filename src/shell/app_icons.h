#pragma once
// The application icon as the build embeds it: PNG renderings of one artwork at several square
// sizes (see cmake/Icons.cmake), decoded into RGBA images for the window and the tray.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace brisel::shell {

struct IconPng {
  int size = 0;          // width and height in pixels
  std::string_view png;  // the PNG file's bytes
};

// The decoded images of a set of renderings, in the set's order: 8-bit RGBA, not premultiplied,
// rows from the top. A rendering that does not decode, or whose size is not the one listed, is
// left out. The images point into this object's own storage.
class IconSet {
 public:
  explicit IconSet(std::span<const IconPng> renderings);
  IconSet(const IconSet&) = delete;
  IconSet& operator=(const IconSet&) = delete;

  std::span<const platform::Image> images() const { return images_; }

 private:
  std::vector<std::vector<std::uint8_t>> pixels_;
  std::vector<platform::Image> images_;
};

}  // namespace brisel::shell
