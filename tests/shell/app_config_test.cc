// The built-in configuration: its lookups, the splash page and the application icon.

#include "shell/app_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/build_settings.h"
#include "shell/app_icons.h"

namespace brisel::shell::embedded {
// Declared here so that the decoding test can use a real rendering. It has to stay outside the
// unnamed namespace below, where the same declaration would name a different variable, and it
// needs extern because a const at namespace scope is otherwise local to its own source file.
extern const std::span<const IconPng> kAppIcon;
}

namespace brisel::shell {
namespace {

TEST(AppConfig, Identity) {
  const AppConfig& config = app_config();
  EXPECT_EQ(config.product_name, "Brisel");
  EXPECT_EQ(config.version, "0.1.7");
  EXPECT_EQ(config.identifier, "com.brisel.desktop");
  EXPECT_EQ(config.description,
            "Brisel desktop app: the local Nimbra agent, the cockpit and a tray pill");
  // The package name is a value of its own, not derived from the product name, so changing one
  // does not change the other.
  EXPECT_EQ(config.package_name, "velmora-desktop");
}

TEST(AppConfig, OnlyTheWindowMainIsConfigured) {
  const AppConfig& config = app_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowEntry* main = config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->window.title, "Brisel");
  EXPECT_EQ(main->start_asset, "index.html");
  EXPECT_EQ(main->window.width, 1320);
  EXPECT_EQ(main->window.height, 860);
  EXPECT_EQ(main->window.min_width, 900);
  EXPECT_EQ(main->window.min_height, 600);
  // This flag sits on the entry beside start_asset, outside the window settings that are read
  // through main->window.
  EXPECT_FALSE(main->create_at_start);
  EXPECT_TRUE(main->window.visible);
  EXPECT_TRUE(main->window.focused);
  EXPECT_TRUE(main->window.resizable);
  EXPECT_TRUE(main->window.file_drop_enabled);
  // Labels are matched exactly: other capitals, a trailing space or an empty label give a null
  // pointer, not the nearest entry.
  for (const char* label : {"Main", "MAIN", "main ", "", "pill", "splash", "cockpit"}) {
    EXPECT_EQ(config.window(label), nullptr) << '"' << label << '"';
  }
}

TEST(AppConfig, WindowConfigCarriesEverySettingOfTheEntry) {
  const WindowEntry& main = *app_config().window("main");
  const platform::WindowConfig window = window_config(main, "brisel://app/index.html");
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Brisel");
  // The start address is the second argument, passed through unchanged. The entry's start_asset
  // holds only the bare page name.
  EXPECT_EQ(window.start_url, "brisel://app/index.html");
  EXPECT_EQ(window.width, 1320);
  EXPECT_EQ(window.height, 860);
  EXPECT_EQ(window.min_width, 900);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.file_drop_enabled);
}

TEST(AppConfig, UpdateSettingsComeFromTheBuild) {
  const UpdateSettings& updates = app_config().updates;
  // The endpoint holds either a value or an error, so it is checked before it is dereferenced, and
  // the error text is printed if there is one.
  ASSERT_TRUE(updates.source.endpoint) << updates.source.endpoint.error();
  // The expected address is put together from the build's host setting, so a build with another
  // host still passes. The scheme and the path are fixed.
  EXPECT_EQ(*updates.source.endpoint,
            "https://" + std::string(build_settings::kDownloadHost) + "/updates/latest.json");
  EXPECT_EQ(updates.source.public_key, build_settings::kUpdatePublicKey);
  EXPECT_EQ(updates.windows_installer_mode, "passive");
  // The updater reads the same record.
  const Result<update::UpdateRequest> production = update::production_updater_settings();
  ASSERT_TRUE(production) << production.error();
  // Compares what the updater would really use with the configuration, so a second, differing copy
  // of the endpoint or the key would show up here.
  EXPECT_EQ(production->endpoint, *updates.source.endpoint);
  EXPECT_EQ(production->public_key_base64, updates.source.public_key);
}

TEST(AppConfig, OnlyTheSplashPageIsAnAsset) {
  const AppConfig& config = app_config();
  // Asset paths start with a slash, while the window entry's start_asset does not; the bare
  // "index.html" is among the refused paths below.
  const auto page = config.asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_FALSE(page->bytes.empty());
  // The path is compared as it stands, with nothing normalised first. "/./index.html" would name
  // the same file on a disk but finds nothing here, and the same goes for a doubled slash, a query
  // or other capitals.
  for (const char* path :
       {"index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/", "", "//index.html",
        "/./index.html", "/index.html?x", "/favicon.ico", "/../index.html"}) {
    EXPECT_FALSE(config.asset(path)) << '"' << path << '"';
  }
}

TEST(SplashPage, HoldsTheTextsColoursAndNoScript) {
  // Kept as a string of its own, because the result of asset() is gone at the end of this
  // statement.
  const std::string page = app_config().asset("/index.html")->bytes;
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // that the page begins with the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // These are matched character by character, spacing included: writing "margin: 0" in the page
  // would fail although the style is the same.
  for (const char* required : {
           "<html lang=\"en\">",
           "<meta charset=\"utf-8\">",
           "<title>Brisel</title>",
           "margin:0",
           "height:100%",
           "background:#15191c",
           "color:#c9d1d9",
           "font-size:15px",
           "line-height:1.5",
           "font-family:-apple-system,\"Segoe UI\",sans-serif",
           "display:grid",
           "place-items:center",
           "text-align:center",
           "width:14px;height:14px;border-radius:50%;background:#38bdf8",
           "animation:pulse 1.2s infinite",
           "@keyframes pulse{50%{opacity:.25}}",
           "color:#6b7785",
           "<h2>Starting Brisel</h2>",
           "<p>The brain is waking up on this computer. The cockpit opens in a few seconds.</p>",
           "<small>Nothing trades until the brain has checked the account, the regime and its "
           "own health.</small>",
       }) {
    EXPECT_NE(page.find(required), std::string::npos) << required;
  }
  for (const char* forbidden : {"<script", "javascript:", "onload", "onclick", "<iframe"}) {
    EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
  }
  // The texts come in this order.
  const auto dot = page.find("class=\"dot\"></span>");
  const auto heading = page.find("<h2>");
  const auto paragraph = page.find("<p>The brain");
  const auto small = page.find("<small>");
  // A text that is not found has the position npos, the largest value there is, so a missing dot,
  // heading or paragraph fails as the left side of a comparison. A missing last text would pass
  // here, but the list of required texts above already catches it.
  EXPECT_LT(dot, heading);
  EXPECT_LT(heading, paragraph);
  EXPECT_LT(paragraph, small);
}

TEST(SplashPage, TheWindowIsPaintedInItsBackgroundColour) {
  const auto colour = page_background(app_config().asset("/index.html")->bytes);
  ASSERT_TRUE(colour);
  EXPECT_EQ(*colour, (platform::Colour{0x15, 0x19, 0x1c}));
  const platform::WindowConfig window = window_config(*app_config().window("main"), "x:");
  // window_config finds the colour without help from the start address, which is just "x:" here.
  // The two must match so that the window does not change colour when the page appears.
  EXPECT_EQ(window.background, colour);
}

// Width and height from a PNG's header; nothing when the bytes are no PNG.
std::optional<std::pair<int, int>> png_size(std::string_view png) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // The 24 bytes are the signature (8), the first chunk's length (4) and type (4), then width (4)
  // and height (4). The size is tested first, which keeps the reads at 16 and 20 inside the data.
  if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") return {};
  const auto read = [png](std::size_t at) {
    int value = 0;
    // PNG numbers have their highest byte first: 00 00 02 80 gives 2 * 256 + 128 = 640. Without
    // the cast to unsigned char, 0x80 would count as -128 where char is signed, and the result
    // would be 384.
    for (std::size_t i = at; i < at + 4; ++i)
      value = value * 256 + static_cast<unsigned char>(png[i]);
    return value;
  };
  return std::pair{read(16), read(20)};
}

// A start with no picture of its own kept draws these: they must be of the page as it is now.
// Missing ones mean ui/index.html changed without tools/start_picture.py being run.
TEST(SplashPage, TheWindowCarriesTheEnginesPicturesOfItAtScalesOneAndTwo) {
  const platform::WindowConfig window = window_config(*app_config().window("main"), "x:");
  // The pictures are looked up by scale, not by position, so 1 and 2 are the two keys expected.
  ASSERT_EQ(window.start_pictures.size(), 2U);
  const auto one = png_size(window.start_pictures.at(1));
  const auto two = png_size(window.start_pictures.at(2));
  ASSERT_TRUE(one && two);
  // The page's content, not a whole window: narrower than the window, and drawn twice as large
  // at scale 2 (give or take the rounding of a centred crop).
  EXPECT_GT(one->first, 100);
  EXPECT_LT(one->first, window.width);
  // With a width of 401 at scale 1, anything from 798 to 806 passes at scale 2.
  EXPECT_NEAR(two->first, 2 * one->first, 4);
  EXPECT_NEAR(two->second, 2 * one->second, 4);
}

TEST(PageBackground, ReadsOnlyTheBodyRulesSixDigitColour) {
  // What is accepted is "body{background:#", six hex digits in either case, and then a semicolon
  // or closing brace. Eight digits fail because the seventh stands where the end should be, and a
  // rule cut off after the sixth digit fails as well.
  const std::pair<const char*, std::optional<platform::Colour>> table[] = {
      {"<style>body{background:#15191c;color:#fff}</style>", platform::Colour{0x15, 0x19, 0x1c}},
      {"body{background:#A0b1C2}", platform::Colour{0xa0, 0xb1, 0xc2}},
      {"html{background:#000000}", std::nullopt},
      {"body{color:#fff;background:#101010}", std::nullopt},  // not the rule's first setting
      {"body{background:#fff;}", std::nullopt},
      {"body{background:#15191cff;}", std::nullopt},
      {"body{background:#15191g;}", std::nullopt},
      {"body{background:#15191c", std::nullopt},
      {"body{background:#", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [page, expected] : table) {
    EXPECT_EQ(page_background(page), expected) << page;
  }
}

// The pixel at (x, y) of an RGBA image.
std::array<int, 4> pixel(const platform::Image& image, int x, int y) {
  // Rows follow each other without padding, four bytes to a pixel: (3, 16) in a 32-pixel image
  // starts at (16 * 32 + 3) * 4 = 2060. The point must lie inside the image.
  const auto at = static_cast<std::size_t>((y * image.width + x) * 4);
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(DefaultIcon, Is32By32RgbaIn4096Bytes) {
  const auto icon = app_config().default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  // 32 * 32 pixels of 4 bytes. It is an ASSERT because the pixel reads below depend on it.
  ASSERT_EQ(icon->rgba.size(), 4096u);
  // Artwork, not an empty square: opaque in the middle, in the splash page's accent colour
  // (#38bdf8); transparent at the very corner; the dark background (#15191c) in between.
  EXPECT_EQ(pixel(*icon, 16, 16), (std::array<int, 4>{0x38, 0xbd, 0xf8, 255}));
  EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
  EXPECT_EQ(pixel(*icon, 3, 16), (std::array<int, 4>{0x15, 0x19, 0x1c, 255}));
  // It is the 32-pixel rendering of the icon, not a drawing of its own.
  const auto sizes = app_config().icon_sizes();
  const auto same = std::find_if(sizes.begin(), sizes.end(),
                                 [](const platform::Image& image) { return image.width == 32; });
  ASSERT_NE(same, sizes.end());
  // Compares the addresses, not the contents: both images must refer to the same pixels, and a
  // separately decoded copy would fail even if it looked identical.
  EXPECT_EQ(same->rgba.data(), icon->rgba.data());
}

TEST(AppIcon, EverySizeOfBothVariantsIsRenderedFromTheArtwork) {
  const std::vector<int> expected{16, 22, 24, 32, 48, 64, 128, 256, 512};
  for (const auto& [name, images] :
       {std::pair{"icon", app_config().icon_sizes()},
        std::pair{"attention icon", app_config().attention_icon_sizes()}}) {
    // Collected in the order given and compared as a whole after the loop, so a missing,
    // additional or misplaced size fails.
    std::vector<int> sizes;
    for (const auto& image : images) {
      sizes.push_back(image.width);
      EXPECT_EQ(image.height, image.width) << name;
      EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width * image.width * 4)) << name;
      const int middle = image.width / 2;
      // Holds for both variants, so the warning mark must leave the centre of the icon free at
      // every size.
      EXPECT_EQ(pixel(image, middle, middle), (std::array<int, 4>{0x38, 0xbd, 0xf8, 255}))
          << name << " at " << image.width;
      EXPECT_EQ(pixel(image, 0, 0)[3], 0) << name << " at " << image.width;
    }
    EXPECT_EQ(sizes, expected) << name;
  }
}

TEST(AppIcon, TheAttentionVariantCarriesAnAmberWarningMark) {
  const auto normal = app_config().icon_sizes();
  const auto attention = app_config().attention_icon_sizes();
  ASSERT_EQ(normal.size(), attention.size());
  for (std::size_t i = 0; i < normal.size(); ++i) {
    // Left of the exclamation mark in the lower right: background or ring in the icon, the amber
    // (#f59e0b) triangle in the attention variant; the upper left is the same in both.
    const int size = normal[i].width;
    // The point is given for the 512-pixel artwork and scaled down: at size 16 it becomes (9, 13).
    // Multiplying before dividing matters, since size / 512 alone would be 0 for every smaller
    // size.
    const int x = size * 300 / 512, y = size * 440 / 512;
    EXPECT_EQ(pixel(attention[i], x, y), (std::array<int, 4>{0xf5, 0x9e, 0x0b, 255})) << size;
    EXPECT_NE(pixel(normal[i], x, y), pixel(attention[i], x, y)) << size;
    EXPECT_EQ(pixel(normal[i], size / 4, size / 4), pixel(attention[i], size / 4, size / 4))
        << size;
  }
}

TEST(AppIcon, RenderingsThatDoNotDecodeOrDoNotMatchTheirSizeAreLeftOut) {
  const auto good = embedded::kAppIcon[0];  // 16 x 16
  // Starts with a valid PNG signature, so a check of the first eight bytes would not be enough to
  // reject it.
  const std::string not_png = "\x89PNG\r\n\x1a\n but not really";
  const std::string truncated(good.png.substr(0, good.png.size() / 2));
  // The third entry is a sound picture with the wrong size stated: 16 pixels wide but listed as
  // 32. The good entry comes last, which shows that a bad one is skipped and does not end the
  // reading.
  const IconPng renderings[] = {
      {good.size, not_png}, {good.size, truncated}, {good.size * 2, good.png},
      {0, good.png},        {good.size, ""},        {good.size, good.png},
  };
  const IconSet set(renderings);
  ASSERT_EQ(set.images().size(), 1u);
  EXPECT_EQ(set.images()[0].width, good.size);
}

}  // namespace
}  // namespace brisel::shell
