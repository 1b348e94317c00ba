/*
 * Reorders RGBA bytes into ARGB image by image; the list version gives up at the first unusable
 * image, so a caller gets the full set or nothing.
 */
#include "platform/linux/tray/icon_pixmap.h"

#include <cstddef>

namespace brisel::platform::linux_backend {

std::optional<std::vector<std::uint8_t>> argb32_pixmap(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  // Widened before multiplying, as an int product could overflow; the check above keeps negative
  // sizes out of the cast.
  const auto pixels =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (image.rgba.size() != pixels * 4) return std::nullopt;
  std::vector<std::uint8_t> argb(pixels * 4);
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    // Alpha moves to the front: 10, 20, 30, 255 becomes 255, 10, 20, 30.
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

}  // namespace brisel::platform::linux_backend

namespace brisel::platform::linux_backend {

std::optional<std::vector<Pixmap>> argb32_pixmaps(const std::vector<Image>& images) {
  std::vector<Pixmap> pixmaps;
  pixmaps.reserve(images.size());
  for (const Image& image : images) {
    auto argb = argb32_pixmap(image);
    if (!argb) return std::nullopt;
    pixmaps.push_back({image.width, image.height, std::move(*argb)});
  }
  // An empty input gives an empty list, not nullopt.
  return pixmaps;
}

}  // namespace brisel::platform::linux_backend
