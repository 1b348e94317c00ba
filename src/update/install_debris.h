#pragma once
// What an install leaves beside the tree while it runs: the staging folder
// ".<tree>.staging-XXXXXX" and the download file ".<tree>.download-XXXXXX". A failure removes its
// own; what a crash or a kill leaves is swept before the next install and once after start-up.
//
// One install of a tree runs at a time, across processes too: it holds an exclusive lock on the
// folder that holds the tree (that folder is never swapped, unlike the tree itself). A sweep only
// runs while it can take that lock, so it never removes the staging folder of a running install.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace brisel::update {

// The name template of an install's temporary object: ".<tree>.<purpose>-XXXXXX" beside the tree.
std::string install_temp_template(const std::filesystem::path& install_dir,
                                  std::string_view purpose);

// Held while an install of the tree runs; released when destroyed.
class InstallLock {
 public:
  explicit InstallLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

// Takes the tree's install lock without waiting: an error when another install holds it (then
// `*busy`, when given, is set to true) or the folder that holds the tree cannot be locked.
Result<InstallLock> lock_install(const std::filesystem::path& install_dir, bool* busy = nullptr);

// Removes every leftover staging folder and download file of the tree. The caller holds the lock.
// Every removal is attempted; the first error, if any, is returned.
Status remove_install_debris(const std::filesystem::path& install_dir, const InstallLock& held);

// The same for a caller that holds no lock: does nothing (successfully) while an install runs.
Status sweep_install_debris(const std::filesystem::path& install_dir);

}  // namespace brisel::update
