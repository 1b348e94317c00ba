/*
 * Looks for the program's icon file by size, and answers either with the folder that holds the
 * icon tree or with one picture's address.
 */
#include "platform/linux/toolkit/own_icons.h"

#include <glib.h>

#include <array>
#include <system_error>

#include "platform/linux/toolkit/gobject_ptr.h"

namespace brisel::platform::linux_backend {
namespace {

// Largest first: a notice shows the icon at 32 to 64 pixels, larger on HiDPI screens.
constexpr std::array<const char*, 7> kSizes = {"128x128", "64x64", "48x48", "32x32",
                                               "24x24",   "22x22", "16x16"};

std::optional<std::filesystem::path> own_picture(
    const std::optional<std::filesystem::path>& resource_dir, const std::string& name) {
  // A slash in the name would lead out of the size's `apps` folder.
  if (!resource_dir || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  for (const char* size : kSizes) {
    const std::filesystem::path file =
        *resource_dir / "icons" / "hicolor" / size / "apps" / (name + ".png");
    std::error_code error;
    // With the error code passed in, a missing or unreadable path counts as no file instead of
    // throwing, and the next size is tried.
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> own_icon_theme(
    const std::optional<std::filesystem::path>& resource_dir, const std::string& name) {
  if (!own_picture(resource_dir, name)) return std::nullopt;
  return *resource_dir / "icons";
}

std::string notice_icon(const std::optional<std::filesystem::path>& resource_dir,
                        const std::string& name, bool theme_holds) {
  if (auto file = own_picture(resource_dir, name)) {
    // The conversion gives null on failure, for instance for a path that is not absolute; the
    // theme's name is then the answer left.
    GCharPtr uri(g_filename_to_uri(file->c_str(), nullptr, nullptr));
    if (uri) return uri.get();
  }
  return theme_holds ? name : std::string();
}

}  // namespace brisel::platform::linux_backend
