// The tray's pure pieces: the icon's byte order, the menu labels and text made fit for D-Bus.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/icon_pixmap.h"
#include "platform/linux/tray/menu_label.h"

namespace brisel::platform::linux_backend {
namespace {

TEST(Argb32Pixmap, MovesAlphaFirstKeepingColours) {
  // The second pixel is fully transparent, yet its colours must come through: the conversion
  // neither premultiplies by alpha nor clears hidden pixels.
  const std::array<std::uint8_t, 8> rgba = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0x00};
  auto argb = argb32_pixmap(Image{2, 1, rgba});
  ASSERT_TRUE(argb.has_value());
  EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x00, 0xA1, 0xB2, 0xC3}));
}

TEST(Argb32Pixmap, RefusesImagesWhoseSizeDoesNotMatch) {
  const std::array<std::uint8_t, 8> rgba{};
  // Two by two pixels need 16 bytes, and only 8 are given.
  EXPECT_FALSE(argb32_pixmap(Image{2, 2, rgba}).has_value());
  EXPECT_FALSE(argb32_pixmap(Image{0, 0, {}}).has_value());
  // The product -2 * -1 * 4 is 8, exactly the buffer's length, so comparing lengths is not enough:
  // the signs need a check of their own.
  EXPECT_FALSE(argb32_pixmap(Image{-2, -1, rgba}).has_value());
}

TEST(MenuLabel, DoublesUnderscoresSoNoneIsAMnemonic) {
  EXPECT_EQ(menu_label("Re-arm"), "Re-arm");
  // Each underscore is doubled by itself, so a run of two becomes four.
  EXPECT_EQ(menu_label("⚠ feed_b _x__"), "⚠ feed__b __x____");
  EXPECT_EQ(menu_label(""), "");
}

TEST(DbusSafeText, DropsNulAndReplacesInvalidUtf8) {
  using namespace std::string_literals;
  EXPECT_EQ(dbus_safe_text("Brisel \u00b7 starting"), "Brisel \u00b7 starting");
  // The s suffix keeps the literal's full length of three; as a plain C string it would end at the
  // NUL.
  EXPECT_EQ(dbus_safe_text("a\0b"s), "ab");
  EXPECT_EQ(dbus_safe_text("x\xffy"), "x\uFFFDy");
  EXPECT_EQ(dbus_safe_text("cut \xe2\x9a"), "cut \uFFFD\uFFFD");  // one per byte of a cut sequence
  EXPECT_EQ(dbus_safe_text(""), "");
}

}  // namespace
}  // namespace brisel::platform::linux_backend
