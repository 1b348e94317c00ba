#pragma once
// How this operating system lays out an installed program: the tree an update replaces, and the
// system's name in the key of release packages. One file per system (installed_tree_<system>.cc).

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace brisel::update {

// Where the running program is installed: the tree an update replaces, and the executable's
// path inside it. On Linux the tree is the executable's folder; on macOS it is the application
// bundle (Brisel.app), whose executable is Contents/MacOS/brisel.
struct InstalledTree {
  std::filesystem::path install_dir;
  std::string executable_name;
};
Result<InstalledTree> installed_tree();

// The first part of the package key ("linux" in "linux-x86_64"; "darwin" on macOS).
std::string_view package_system_name();

}  // namespace brisel::update
