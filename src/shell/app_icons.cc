#include "shell/app_icons.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace brisel::shell {
namespace {

struct PngImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

// One rendering to RGBA through libpng's simplified reading interface; empty on any failure.
std::vector<std::uint8_t> decode(const IconPng& rendering) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Frees what libpng holds for the image on every way out; a second free is a no-op.
  const std::unique_ptr<png_image, PngImageFree> reading(&image);
  if (!png_image_begin_read_from_memory(&image, rendering.png.data(), rendering.png.size())) {
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  if (rendering.size <= 0 || image.width != static_cast<png_uint_32>(rendering.size) ||
      image.height != static_cast<png_uint_32>(rendering.size)) {
    return {};
  }
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return {};
  }
  return pixels;
}

}  // namespace

IconSet::IconSet(std::span<const IconPng> renderings) {
  pixels_.reserve(renderings.size());
  images_.reserve(renderings.size());
  for (const auto& rendering : renderings) {
    auto pixels = decode(rendering);
    if (pixels.empty()) continue;
    pixels_.push_back(std::move(pixels));
    images_.push_back(platform::Image{rendering.size, rendering.size, pixels_.back()});
  }
}

}  // namespace brisel::shell
