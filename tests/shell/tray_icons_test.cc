// The tray's artwork at every offered size, and its attention variant, from the build's renderings.
#include "shell/tray_icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "shell/app_config.h"

namespace brisel::shell {
namespace {

TEST(TrayIcons, EveryTraySizeOnceInOrderForBothVariants) {
  const auto& icons = tray_icons();
  const auto& attention = tray_attention_icons();
  ASSERT_EQ(icons.size(), std::size(kTrayIconSizes));
  ASSERT_EQ(attention.size(), icons.size());
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const int size = kTrayIconSizes[i];
    SCOPED_TRACE(size);
    EXPECT_EQ(icons[i].width, size);
    EXPECT_EQ(icons[i].height, size);
    EXPECT_EQ(icons[i].rgba.size(), static_cast<std::size_t>(size * size * 4));
    EXPECT_EQ(attention[i].width, size);
    EXPECT_EQ(attention[i].rgba.size(), icons[i].rgba.size());
    // The warning mark makes the attention variant differ at every size.
    EXPECT_FALSE(std::equal(icons[i].rgba.begin(), icons[i].rgba.end(), attention[i].rgba.begin()));
  }
}

TEST(TrayIcons, The32PixelIconIsTheDefaultWindowIcon) {
  const auto source = app_config().default_window_icon();
  ASSERT_TRUE(source.has_value());
  const auto& icons = tray_icons();
  const auto it =
      std::find_if(icons.begin(), icons.end(), [](const auto& image) { return image.width == 32; });
  ASSERT_NE(it, icons.end());
  EXPECT_EQ(it->rgba.data(), source->rgba.data());
}

}  // namespace
}  // namespace brisel::shell
