#include "base/executable_path.h"
#include "update/installed_tree.h"

namespace brisel::update {

Result<InstalledTree> installed_tree() {
  auto executable = executable_path();
  if (!executable) return Error{"executable path unknown"};
  // The installed tree is the application bundle (Brisel.app/Contents/MacOS/brisel), not the
  // folder that holds the executable: an update replaces the whole bundle, with its resources and
  // signature, in one exchange.
  std::filesystem::path macos = executable->parent_path();
  std::filesystem::path bundle = macos.parent_path().parent_path();
  if (macos.filename() != "MacOS" || macos.parent_path().filename() != "Contents" ||
      bundle.extension() != ".app") {
    return Error{"the executable is not inside an application bundle"};
  }
  return InstalledTree{
      bundle, (std::filesystem::path("Contents") / "MacOS" / executable->filename()).string()};
}

std::string_view package_system_name() {
  return "darwin";
}

}  // namespace brisel::update
