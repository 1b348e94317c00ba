#pragma once
// The built-in configuration: fixed when the program is built, read-only, shared by every thread.
// Page script gets no bridge to the shell at all, so there is no permission table: no page, the
// cockpit included, can call any shell operation.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "update/updater_settings.h"

namespace brisel::shell {

// A window the program builds at set-up: the platform's own description of it, and the embedded
// asset its page starts on (the asset's address is the platform's; window_config fills it in).
struct WindowEntry {
  platform::WindowConfig window;  // everything but start_url and background, as built
  std::string_view start_asset;   // path of an embedded asset, relative to the asset root
  bool create_at_start = false;   // set-up builds it; the shell never does on its own
};

struct UpdateSettings {
  update::UpdateSource source;  // the manifest address and the signing key, as the updater reads
  std::string_view windows_installer_mode;
};

struct AppConfig {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view description;
  std::string_view package_name;
  std::span<const WindowEntry> windows;
  UpdateSettings updates;

  // The window entry with this label, or nothing.
  const WindowEntry* window(std::string_view label) const;
  // The embedded asset at exactly this path ("/index.html"), or nothing.
  std::optional<platform::Asset> asset(std::string_view path) const;
  // The application icon at every size the build renders (16 to 512 pixels, square), smallest
  // first, all drawn from one artwork.
  std::span<const platform::Image> icon_sizes() const;
  // The same artwork with a warning mark, at the same sizes: the tray's attention state.
  std::span<const platform::Image> attention_icon_sizes() const;
  // The 32 x 32 RGBA icon (one of icon_sizes), or nothing when the build carries none.
  std::optional<platform::Image> default_window_icon() const;
};

// The background colour of a page's body rule ("body{background:#rrggbb"), or nothing when it
// names none in that form.
std::optional<platform::Colour> page_background(std::string_view page);

// The one instance, built on first use.
const AppConfig& app_config();

// The entry's window with its start page served at `start_url`. The window's background is the
// start page's own, read from the page.
platform::WindowConfig window_config(const WindowEntry& entry, std::string start_url);

}  // namespace brisel::shell
