// The tray's pure pieces: the icon's byte order, the menu labels and text made
// fit for D-Bus, how a watcher names the item, and where the program's own menu opens.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/icon_pixmap.h"
#include "platform/linux/tray/menu_label.h"
#include "platform/linux/tray/menu_point.h"
#include "platform/linux/tray/tooltip_text.h"
#include "platform/linux/tray/watcher_registration.h"

namespace brisel::platform::linux_backend {
namespace {

// Bytes go from R, G, B, A to A, R, G, B in memory order, so 11 22 33 44 becomes 44 11 22 33. The
// second pixel has alpha 0 and still keeps A1 B2 C3: colours are moved, never multiplied by alpha.
TEST(Argb32Pixmap, MovesAlphaFirstKeepingColours) {
  const std::array<std::uint8_t, 8> rgba = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0x00};
  auto argb = argb32_pixmap(Image{2, 1, rgba});
  ASSERT_TRUE(argb.has_value());
  EXPECT_EQ(*argb, (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x00, 0xA1, 0xB2, 0xC3}));
}

TEST(Argb32Pixmap, RefusesImagesWhoseSizeDoesNotMatch) {
  const std::array<std::uint8_t, 8> rgba{};
  // 2 × 2 pixels need 16 bytes and only 8 are given.
  EXPECT_FALSE(argb32_pixmap(Image{2, 2, rgba}).has_value());
  EXPECT_FALSE(argb32_pixmap(Image{0, 0, {}}).has_value());
  // The product of -2 and -1 is 2 pixels, which is just the 8 bytes given. A check of the byte
  // count alone would accept this image, so the sign of each side has to be tested too; the empty
  // 0 × 0 image above also matches its byte count and is refused.
  EXPECT_FALSE(argb32_pixmap(Image{-2, -1, rgba}).has_value());
}

TEST(Argb32Pixmaps, ConvertsEverySizeOrRefusesAll) {
  const std::array<std::uint8_t, 4> one = {1, 2, 3, 4};
  const std::array<std::uint8_t, 16> two{};
  auto pixmaps = argb32_pixmaps({Image{1, 1, one}, Image{2, 2, two}});
  ASSERT_TRUE(pixmaps.has_value());
  ASSERT_EQ(pixmaps->size(), 2u);
  EXPECT_EQ((*pixmaps)[0].argb, (std::vector<std::uint8_t>{4, 1, 2, 3}));
  EXPECT_EQ((*pixmaps)[1].width, 2);
  // The first image is good, but 3 × 3 needs 36 bytes and gets 16. One bad size refuses the whole
  // list, so a caller never gets a shorter list than it passed in.
  EXPECT_FALSE(argb32_pixmaps({Image{1, 1, one}, Image{3, 3, two}}).has_value());
}

TEST(MenuLabel, DoublesUnderscoresSoNoneIsAMnemonic) {
  EXPECT_EQ(menu_label("Re-arm"), "Re-arm");
  // Each underscore is doubled by itself: the pair in "_x__" becomes four and is not taken for one
  // that is already escaped. In a menu label a single underscore would mark the next character as
  // the access key and vanish from the text.
  EXPECT_EQ(menu_label("⚠ feed_b _x__"), "⚠ feed__b __x____");
  EXPECT_EQ(menu_label(""), "");
}

TEST(DbusSafeText, DropsNulAndReplacesInvalidUtf8) {
  using namespace std::string_literals;
  EXPECT_EQ(dbus_safe_text("Brisel \u00b7 starting"), "Brisel \u00b7 starting");
  // The s suffix carries the length, so the NUL is really inside the string. As a plain literal
  // the text would end at "a" and the case would test nothing.
  EXPECT_EQ(dbus_safe_text("a\0b"s), "ab");
  EXPECT_EQ(dbus_safe_text("x\xffy"), "x\uFFFDy");
  EXPECT_EQ(dbus_safe_text("cut \xe2\x9a"), "cut \uFFFD\uFFFD");  // one per byte of a cut sequence
  EXPECT_EQ(dbus_safe_text(""), "");
}

TEST(WatcherEntry, NamesTheItemByItsUniqueNameAloneOrWithItsPath) {
  const std::string unique = ":1.7";
  struct Case {
    const char* entry;
    bool names_item;
  };
  // ":1.7" is also the start of ":1.70" and ":1.7-", so a prefix match is not enough. After the
  // unique name the entry must end or go on with "/" or "@".
  const Case cases[] = {
      {":1.7/StatusNotifierItem", true},   // Plasma, LXQt
      {":1.7@/StatusNotifierItem", true},  // GNOME's extension
      {":1.7", true},
      {":1.70/StatusNotifierItem", false},  // another connection whose name starts alike
      {":1.70@/StatusNotifierItem", false},
      {":1.7-/StatusNotifierItem", false},
      {":1.", false},
      {"/StatusNotifierItem", false},  // a path alone names no one
      {"org.kde.StatusNotifierItem-42-1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_item(c.entry, unique), c.names_item) << c.entry;
  }
  // Without a unique name (no connection) nothing matches, not even "".
  EXPECT_FALSE(names_item("", ""));
  // An empty name is a prefix of every entry and equal to the empty one, so it needs a refusal of
  // its own before the comparison.
  EXPECT_FALSE(names_item(":1.7", ""));
}

TEST(WatcherEntry, ListsTheItemWhenAnyEntryNamesIt) {
  const std::vector<std::string> others = {"org.kde.StatusNotifierItem-9-1",
                                           ":1.3/StatusNotifierItem", ":1.71@/StatusNotifierItem"};
  EXPECT_FALSE(lists_item(others, ":1.7"));
  EXPECT_FALSE(lists_item({}, ":1.7"));
  auto with_ours = others;
  // Added at the end, behind three entries that do not match, so the search has to go through the
  // whole list. ":1.71@/StatusNotifierItem" among them again starts like ":1.7".
  with_ours.push_back(":1.7@/StatusNotifierItem");
  EXPECT_TRUE(lists_item(with_ours, ":1.7"));
}

TEST(MenuPoint, TakesTheHostsPointOnlyWhereItCanBeTheClicks) {
  // Two monitors side by side, the second lower.
  const ScreenArea monitors[] = {{0, 0, 1280, 800}, {1280, 100, 1920, 1080}};
  struct Case {
    const char* what;
    ScreenPoint given;
    std::optional<ScreenPoint> pointer;
    ScreenPoint opens_at;
  };
  // The areas are x, y, width, height: the second covers x from 1280 to 3199 and y from 100 to
  // 1179. So {1290, 50} is right of the first and above the second, on no monitor at all, and the
  // pointer is used. {1174, 18} lies on the first monitor while the pointer at {2000, 500} is on
  // the second, so the host's point gives way there too.
  const Case cases[] = {
      {"the click's point (LXQt)", {1174, 18}, ScreenPoint{1174, 18}, {1174, 18}},
      {"a point near the pointer", {1160, 36}, ScreenPoint{1174, 18}, {1160, 36}},
      {"x 0 (MATE)", {0, 36}, ScreenPoint{1174, 18}, {1174, 18}},
      {"y 0", {1174, 0}, ScreenPoint{1174, 18}, {1174, 18}},
      {"off every monitor", {5000, 36}, ScreenPoint{1174, 18}, {1174, 18}},
      {"negative", {-20, -66}, ScreenPoint{1174, 18}, {1174, 18}},
      {"below the second monitor's top, left of it",
       {1290, 50},
       ScreenPoint{1300, 150},
       {1300, 150}},
      {"on another monitor than the pointer", {1174, 18}, ScreenPoint{2000, 500}, {2000, 500}},
      {"on the pointer's second monitor", {2010, 520}, ScreenPoint{2000, 500}, {2010, 520}},
      {"no pointer: the host's point", {1174, 18}, std::nullopt, {1174, 18}},
      {"no pointer, even x 0", {0, 36}, std::nullopt, {0, 36}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menu_point(c.given, c.pointer, monitors), c.opens_at) << c.what;
  }
  // Monitors unknown: only a coordinate of 0 gives way to the pointer.
  EXPECT_EQ(menu_point({5000, 36}, ScreenPoint{10, 10}, {}), (ScreenPoint{5000, 36}));
  // The zero test needs no monitor list, while the one for a point off every monitor is skipped
  // when the list is empty, as {5000, 36} shows.
  EXPECT_EQ(menu_point({0, 36}, ScreenPoint{10, 10}, {}), (ScreenPoint{10, 10}));
}

TEST(TooltipText, ShortTitleAndOneFigurePerLine) {
  struct Case {
    const char* text;
    TooltipText shown;
  };
  // The title is cut off the front only where a space or the end of the text follows it. The rest
  // is split at each dot with spaces around it and at each newline, and empty parts are dropped:
  // "a", "" and "b" give "a\nb". Empty text still shows the title.
  const Case cases[] = {
      {"Brisel \u00b7 starting", {"Brisel", "starting"}},
      {"Brisel \u25cf \u00b7 $25000.00 \u00b7 2 position(s) \u00b7 pulse 0s",
       {"Brisel", "\u25cf\n$25000.00\n2 position(s)\npulse 0s"}},
      {"Brisel \u25cb stale \u00b7 $-42.10\n\u26a0 Kill switch engaged: no new entries",
       {"Brisel", "\u25cb stale\n$-42.10\n\u26a0 Kill switch engaged: no new entries"}},
      {"Brisel", {"Brisel", ""}},
      {"", {"Brisel", ""}},
      {"Briselle \u00b7 x", {"Brisel", "Briselle\nx"}},  // another word is no title
      {"a \u00b7  \u00b7 b\n\n", {"Brisel", "a\nb"}},    // empty parts and lines go
      {"Brisel\u00b7x", {"Brisel", "Brisel\u00b7x"}},    // a dot without spaces joins nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tooltip_text("Brisel", c.text), c.shown) << c.text;
  }
  // Without an application title the text is the title, as before.
  EXPECT_EQ(tooltip_text("", "a \u00b7 b"), (TooltipText{"a\nb", ""}));
}

}  // namespace
}  // namespace brisel::platform::linux_backend
