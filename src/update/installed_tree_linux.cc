/*
 * Splits the running executable's path: /opt/brisel/brisel gives the folder /opt/brisel, the tree
 * an update replaces, and the name brisel.
 */
#include "base/executable_path.h"
#include "update/installed_tree.h"

namespace brisel::update {

Result<InstalledTree> installed_tree() {
  auto executable = executable_path();
  if (!executable) return Error{"executable path unknown"};
  return InstalledTree{executable->parent_path(), executable->filename().string()};
}

std::string_view package_system_name() {
  return "linux";
}

}  // namespace brisel::update
