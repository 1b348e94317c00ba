// The tray's artwork at every offered size, and its attention variant.
#include "shell/tray_icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "shell/app_config.h"

namespace brisel::shell {
namespace {

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, int size, int x, int y) {
  // Pixels are stored row by row, four bytes each: in a 4-wide image, (3, 3) starts at (3 * 4 + 3)
  // * 4 = 60. Nothing checks the range, so x and y must lie inside the image.
  const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

std::array<std::uint8_t, 4> pixel(const platform::Image& image, int x, int y) {
  // Copies the whole image for each pixel read, to reuse the vector overload; the width serves as
  // the row length.
  return pixel(std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.end()), image.width, x, y);
}

TEST(TrayIcons, EverySizeOnceInOrderForBothVariants) {
  const auto& icons = tray_icons();
  const auto& attention = tray_attention_icons();
  // The loop indexes both icon lists and the size table with the same i, so unequal counts have to
  // stop the test here.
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
  }
}

TEST(TrayIcons, The32PixelIconIsTheDefaultWindowIconUnchanged) {
  const auto source = app_config().default_window_icon();
  ASSERT_TRUE(source.has_value());
  const auto& icons = tray_icons();
  // Searching by width keeps this test independent of where 32 stands in the size table.
  const auto it = std::find_if(icons.begin(), icons.end(), [](const auto& image) { return image.width == 32; });
  ASSERT_NE(it, icons.end());
  // With both end iterators given, std::equal also compares the lengths, so a shorter source fails
  // instead of being read past its end.
  EXPECT_TRUE(std::equal(it->rgba.begin(), it->rgba.end(), source->rgba.begin(), source->rgba.end()));
}

TEST(TrayIcons, TheAttentionVariantCarriesAnAmberMarkInTheLowerRightAndKeepsTheRest) {
  const auto& icons = tray_icons();
  const auto& attention = tray_attention_icons();
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const int size = icons[i].width;
    SCOPED_TRACE(size);
    // Inside the triangle, left of the exclamation mark: amber, fully opaque.
    const auto mark = pixel(attention[i], size * 60 / 100, size * 90 / 100);
    // The sample point scales with the icon, rounding down: at size 32 it is (19, 28).
    EXPECT_EQ(mark, (std::array<std::uint8_t, 4>{0xf5, 0xa6, 0x23, 0xff}));
    // The upper left quarter is the artwork as it was.
    for (int y = 0; y < size / 4; ++y) {
      // At size 32 this compares the 8 × 8 pixels nearest the upper left corner, alpha included.
      for (int x = 0; x < size / 4; ++x) EXPECT_EQ(pixel(attention[i], x, y), pixel(icons[i], x, y));
    }
  }
}

TEST(ResampleRgba, AveragesCoveredPixelsWeightedByAlpha) {
  // 2 × 2: opaque red, transparent (with a green that must not bleed in), opaque blue, opaque red.
  static const std::array<std::uint8_t, 16> source = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255};
  // Red is (255 + 255) / 3 = 170 and blue 255 / 3 = 85. The transparent pixel has no weight in the
  // colours but still counts in the alpha: 765 / 4 = 191.25, stored as 191.
  const auto one = resample_rgba(platform::Image{2, 2, source}, 1);
  // Colour: the three opaque pixels' mean; alpha: three quarters.
  EXPECT_EQ(one, (std::vector<std::uint8_t>{170, 0, 85, 191}));
  // Up: each source pixel becomes a 2 × 2 block.
  const auto four = resample_rgba(platform::Image{2, 2, source}, 4);
  EXPECT_EQ(pixel(four, 4, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(four, 4, 3, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // Column 0, row 3 falls in the block of source pixel (0, 1), the blue one; swapped axes would
  // read the transparent pixel instead.
  EXPECT_EQ(pixel(four, 4, 0, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // Only the alpha is checked, since the colour of a fully transparent pixel is not visible.
  EXPECT_EQ(pixel(four, 4, 3, 0)[3], 0);
}

TEST(ResampleRgba, ABadSourceGivesATransparentImageOfTheAskedSize) {
  static const std::array<std::uint8_t, 4> short_source = {1, 2, 3, 4};
  // A 2 × 2 source needs 16 bytes and has 4. The result still has the full 3 * 3 * 4 = 36 bytes,
  // so callers can rely on its length even after bad input.
  EXPECT_EQ(resample_rgba(platform::Image{2, 2, short_source}, 3), std::vector<std::uint8_t>(36, 0));
  EXPECT_EQ(resample_rgba(platform::Image{0, 0, {}}, 2), std::vector<std::uint8_t>(16, 0));
}

TEST(PaintWarningMark, LeavesImagesOfAnotherSizeAlone) {
  std::vector<std::uint8_t> rgba(4 * 4 * 4, 7);
  // The buffer holds 4 × 4 pixels, 64 bytes, while size 5 would need 100. Painting on would write
  // past its end, so the mismatch must leave every byte as it was.
  paint_warning_mark(rgba, 5);
  EXPECT_EQ(rgba, std::vector<std::uint8_t>(64, 7));
}

}  // namespace
}  // namespace brisel::shell
