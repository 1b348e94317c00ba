// The tray's pure pieces: the icon's byte order and the menu labels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/tray/icon_pixmap.h"
#include "platform/linux/tray/menu_label.h"

namespace brisel::platform::linux_backend {
namespace {

TEST(Argb32Pixmap, MovesAlphaFirstKeepingColours) {
  const std::array<std::uint8_t, 8> rgba = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0x00};
  auto argb = argb32_pixmap(Image{2, 1, rgba});
  ASSERT_TRUE(argb.has_value());
  EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x00, 0xA1, 0xB2, 0xC3}));
}

TEST(Argb32Pixmap, RefusesImagesWhoseSizeDoesNotMatch) {
  const std::array<std::uint8_t, 8> rgba{};
  EXPECT_FALSE(argb32_pixmap(Image{2, 2, rgba}).has_value());
  EXPECT_FALSE(argb32_pixmap(Image{0, 0, {}}).has_value());
  EXPECT_FALSE(argb32_pixmap(Image{-2, -1, rgba}).has_value());
}

TEST(MenuLabel, DoublesUnderscoresSoNoneIsAMnemonic) {
  EXPECT_EQ(menu_label("Re-arm"), "Re-arm");
  EXPECT_EQ(menu_label("⚠ feed_b _x__"), "⚠ feed__b __x____");
  EXPECT_EQ(menu_label(""), "");
}

}  // namespace
}  // namespace brisel::platform::linux_backend
