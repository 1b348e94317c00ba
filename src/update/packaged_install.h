#pragma once
// The packaged-install test: a program installed by a package system never checks for or
// installs updates itself; its updates come as the next package. Two such systems: a Windows
// app package (MSIX), and a package manager such as dpkg, which owns the install tree.

#include <string_view>

namespace brisel::update {

enum class PackagedInstall {
  none,     // a tree the user owns: the program updates itself
  msix,     // a Windows app package
  manager,  // a tree owned by a package manager (or anyhow not writable by this user)
};

// True when the path, read as UTF-8 (invalid sequences become U+FFFD) and lower-cased with the
// full Unicode mapping, contains "\windowsapps\".
bool is_packaged_install_path(std::string_view path_bytes);

// The kind of install of an executable at this path, given whether this user may write to the
// folder that holds it (and to that folder's parent, where an update is unpacked). A package
// manager's tree lies under /opt/brisel/ or /usr/; a folder the user cannot write to could not take
// an update either, so it counts as one too.
PackagedInstall packaged_install_of(std::string_view path_bytes, bool folder_writable);

// The same decision for the running executable; none when its path is unknown.
PackagedInstall packaged_install();
bool is_packaged_install();

}  // namespace brisel::update
