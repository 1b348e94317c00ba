/*
 * Filters the application's renderings down to the tray's sizes and keeps each result in a
 * function-local static, built on the first call and then returned by reference.
 */
#include "shell/tray_icons.h"

#include <algorithm>
#include <span>

#include "shell/app_config.h"

namespace brisel::shell {
namespace {

std::vector<platform::Image> at_tray_sizes(std::span<const platform::Image> renderings) {
  std::vector<platform::Image> images;
  for (const platform::Image& image : renderings) {
    // Both conditions matter: a 32 x 16 image has a listed width but is not square. Duplicates of
    // a size are all kept.
    if (image.width == image.height &&
        std::ranges::find(kTrayIconSizes, image.width) != std::end(kTrayIconSizes)) {
      images.push_back(image);
    }
  }
  std::ranges::sort(images, {}, &platform::Image::width);
  return images;
}

}  // namespace

const std::vector<platform::Image>& tray_icons() {
  static const std::vector<platform::Image> images = at_tray_sizes(app_config().icon_sizes());
  return images;
}

const std::vector<platform::Image>& tray_attention_icons() {
  static const std::vector<platform::Image> images =
      at_tray_sizes(app_config().attention_icon_sizes());
  return images;
}

}  // namespace brisel::shell
