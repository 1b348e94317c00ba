// The built-in configuration: its lookups, the splash page and the default icon.

#include "shell/app_config.h"

#include <gtest/gtest.h>

#include <string>

#include "base/build_settings.h"

namespace brisel::shell {
namespace {

TEST(AppConfig, Identity) {
  const AppConfig& config = app_config();
  EXPECT_EQ(config.product_name, "Brisel");
  EXPECT_EQ(config.version, "0.1.7");
  EXPECT_EQ(config.identifier, "com.brisel.desktop");
  EXPECT_EQ(config.description,
            "Brisel desktop app: the local Nimbra agent, the cockpit and a tray pill");
  EXPECT_EQ(config.package_name, "velmora-desktop");
}

TEST(AppConfig, OnlyTheWindowMainIsConfigured) {
  const AppConfig& config = app_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowEntry* main = config.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "Brisel");
  EXPECT_EQ(main->start_asset, "index.html");
  EXPECT_EQ(main->width, 1320);
  EXPECT_EQ(main->height, 860);
  EXPECT_EQ(main->min_width, 900);
  EXPECT_EQ(main->min_height, 600);
  EXPECT_FALSE(main->create_at_start);
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_TRUE(main->resizable);
  EXPECT_TRUE(main->file_drop_enabled);
  for (const char* label : {"Main", "MAIN", "main ", "", "pill", "splash", "cockpit"}) {
    EXPECT_EQ(config.window(label), nullptr) << '"' << label << '"';
  }
}

TEST(AppConfig, WindowConfigCarriesEverySettingOfTheEntry) {
  const WindowEntry& main = *app_config().window("main");
  const platform::WindowConfig window = window_config(main, "brisel://app/index.html");
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Brisel");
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
  EXPECT_EQ(updates.endpoint,
            "https://" + std::string(build_settings::kDownloadHost) + "/updates/latest.json");
  EXPECT_EQ(updates.public_key, build_settings::kUpdatePublicKey);
  EXPECT_EQ(updates.windows_installer_mode, "passive");
}

TEST(AppConfig, OnlyTheSplashPageIsAnAsset) {
  const AppConfig& config = app_config();
  const auto page = config.asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_FALSE(page->bytes.empty());
  for (const char* path : {"index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "/",
                           "", "//index.html", "/./index.html", "/index.html?x", "/favicon.ico",
                           "/../index.html"}) {
    EXPECT_FALSE(config.asset(path)) << '"' << path << '"';
  }
}

TEST(SplashPage, HoldsTheTextsColoursAndNoScript) {
  const std::string page = app_config().asset("/index.html")->bytes;
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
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
  EXPECT_LT(dot, heading);
  EXPECT_LT(heading, paragraph);
  EXPECT_LT(paragraph, small);
}

TEST(DefaultIcon, Is32By32RgbaIn4096Bytes) {
  const auto icon = app_config().default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  ASSERT_EQ(icon->rgba.size(), 4096u);
  // Artwork, not an empty square: opaque in the middle, in the splash page's accent colour
  // (#38bdf8); transparent at the very corner; the dark background (#15191c) in between.
  auto pixel = [&](int x, int y) {
    const auto at = static_cast<std::size_t>((y * 32 + x) * 4);
    return std::array<int, 4>{icon->rgba[at], icon->rgba[at + 1], icon->rgba[at + 2],
                              icon->rgba[at + 3]};
  };
  EXPECT_EQ(pixel(16, 16), (std::array<int, 4>{0x38, 0xbd, 0xf8, 255}));
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(3, 16), (std::array<int, 4>{0x15, 0x19, 0x1c, 255}));
}

}  // namespace
}  // namespace brisel::shell
