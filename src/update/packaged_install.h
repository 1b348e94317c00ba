#pragma once
// The packaged-install test: a program run from a Windows app package (MSIX) never checks for
// or installs updates itself; its updates come as the next package.

#include <string_view>

namespace brisel::update {

// True when the path, read as UTF-8 (invalid sequences become U+FFFD) and lower-cased with the
// full Unicode mapping, contains "\windowsapps\".
bool is_packaged_install_path(std::string_view path_bytes);

// The same test on the running executable's path; false when that path is unknown.
bool is_packaged_install();

}  // namespace brisel::update
