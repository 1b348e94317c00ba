#pragma once
// The program's own icons in its resource folder (`icons/hicolor/<size>/apps/<name>.png`, the
// same tree the launcher entry installs), for what names the program to the desktop: the tray
// item's theme path and the icon of its notices. Files there go with the program itself, while a
// copy in the desktop's icon theme can be removed or replaced by another install under it.

#include <filesystem>
#include <optional>
#include <string>

namespace brisel::platform::linux_backend {

// `resource_dir`/icons when it holds the icon `name` at some size; otherwise none.
std::optional<std::filesystem::path> own_icon_theme(
    const std::optional<std::filesystem::path>& resource_dir, const std::string& name);

// The icon a notice names: a file:// address of the program's own picture of `name` (the
// largest size up to 128 pixels), else `name` when the desktop's icon theme holds it
// (`theme_holds`), else empty.
std::string notice_icon(const std::optional<std::filesystem::path>& resource_dir,
                        const std::string& name, bool theme_holds);

}  // namespace brisel::platform::linux_backend
