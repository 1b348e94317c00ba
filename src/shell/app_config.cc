#include "shell/app_config.h"

#include <array>

#include "base/build_settings.h"
#include "cockpit/main_window.h"
#include "shell/app_icons.h"

namespace brisel::shell {
namespace embedded {
extern const std::string_view kSplashPage;  // ui/index.html, embedded at build time
// The engine's picture of it at scale 1 and 2 (ui/start-pictures/), or nothing when the build has
// none of this page.
extern const std::string_view kSplashPicture1x;
extern const std::string_view kSplashPicture2x;
extern const std::span<const IconPng> kAppIcon;           // ui/icons/brisel.svg, rendered
extern const std::span<const IconPng> kAttentionAppIcon;  // ui/icons/brisel-attention.svg
}  // namespace embedded

namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

// The pointer leads into the array behind the windows span, so for app_config() it holds until the
// program exits.
const WindowEntry* AppConfig::window(std::string_view label) const {
  for (const auto& entry : windows) {
    if (entry.window.label == label) return &entry;
  }
  return nullptr;
}

std::optional<platform::Asset> AppConfig::asset(std::string_view path) const {
  // The match includes the leading slash: "index.html" finds nothing, which is why window_config
  // adds one.
  if (path != "/index.html") return std::nullopt;
  return platform::Asset{"text/html", std::string(embedded::kSplashPage)};
}

std::span<const platform::Image> AppConfig::icon_sizes() const {
  // A function-local static is initialised once even when several threads arrive together. It must
  // stay static, because the returned images point into its pixel storage.
  static const IconSet icons(embedded::kAppIcon);
  return icons.images();
}

std::span<const platform::Image> AppConfig::attention_icon_sizes() const {
  static const IconSet icons(embedded::kAttentionAppIcon);
  return icons.images();
}

std::optional<platform::Image> AppConfig::default_window_icon() const {
  for (const auto& image : icon_sizes()) {
    if (image.width == 32 && image.height == 32) return image;
  }
  return std::nullopt;
}

std::optional<platform::Colour> page_background(std::string_view page) {
  // Matched byte for byte, so a space or another property before the background makes the lookup
  // fail. Only the first occurrence is tried.
  constexpr std::string_view kRule = "body{background:#";
  const std::size_t at = page.find(kRule);
  if (at == std::string_view::npos) return std::nullopt;
  // Six digits and the character that ends the value. "0b1020;" gives the channels 11, 16 and 32.
  const std::string_view digits = page.substr(at + kRule.size(), 7);
  if (digits.size() < 7) return std::nullopt;
  std::uint8_t channels[3] = {};
  for (int i = 0; i < 6; ++i) {
    const std::optional<int> digit = hex_digit(digits[static_cast<std::size_t>(i)]);
    if (!digit) return std::nullopt;
    // Digits pair up by i / 2, the high one first; the largest pair, ff, gives 15 * 16 + 15 = 255,
    // so a channel cannot overflow.
    channels[i / 2] = static_cast<std::uint8_t>(channels[i / 2] * 16 + *digit);
  }
  if (digits[6] != ';' && digits[6] != '}') return std::nullopt;  // not #rgb, #rrggbbaa
  return platform::Colour{channels[0], channels[1], channels[2]};
}

const AppConfig& app_config() {
  // Hidden for release_page_after, the window's page is released (its engine process ended) and
  // comes back on the next show: long enough that hiding the window for a moment loses nothing.
  static const std::array<WindowEntry, 1> windows{{{
      .window =
          {
              .label = std::string(cockpit::kMainWindowLabel),
              .title = "Brisel",
              .start_url = {},  // start_asset's address, given by window_config
              .width = 1320,
              .height = 860,
              .min_width = 900,
              .min_height = 600,
              .visible = true,
              .focused = true,
              .resizable = true,
              .file_drop_enabled = true,
              .background = std::nullopt,  // the start page's own, read by window_config
              .start_pictures = {},        // the start page's, given by window_config
              .release_page_after = std::chrono::minutes(5),
          },
      .start_asset = "index.html",
      .create_at_start = false,
  }}};
  static const AppConfig config{
      .product_name = "Brisel",
      .version = build_settings::kVersion,
      .identifier = build_settings::kAppId,
      .description = "Brisel desktop app: the local Nimbra agent, the cockpit and a tray pill",
      .package_name = build_settings::kPackageName,
      .windows = windows,
      .updates = {update::build_update_source(), "passive"},
  };
  return config;
}

platform::WindowConfig window_config(const WindowEntry& entry, std::string start_url) {
  platform::WindowConfig config = entry.window;
  config.start_url = std::move(start_url);
  if (auto page = app_config().asset("/" + std::string(entry.start_asset)))
    config.background = page_background(page->bytes);
  if (entry.start_asset == "index.html") {
    for (const auto& [scale, picture] :
         {std::pair{1, embedded::kSplashPicture1x}, std::pair{2, embedded::kSplashPicture2x}}) {
      if (!picture.empty()) config.start_pictures.emplace(scale, picture);
    }
  }
  return config;
}

}  // namespace brisel::shell
