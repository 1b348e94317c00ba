#pragma once
// Puts a staged install tree in place of the installed one, atomically, with a way back.

#include <filesystem>
#include <functional>

#include "base/result.h"

namespace brisel::update {

struct SwapSteps {
  // Exchanges the two folders (default: exchange_paths).
  std::function<Status(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
  // Runs right after the exchange with the install path; an error puts the old tree back.
  std::function<Status(const std::filesystem::path& installed)> after_exchange;
};

// Exchanges `staging` (a complete new tree, a sibling of `installed` on the same file system) with
// `installed`, then removes the old tree. If the exchange or the step after it fails, the old tree
// is (put back) at `installed`, `staging` is removed, and an error removing it is part of the
// error returned. When putting the old tree back failed, the new tree stays installed and the old
// one is left at `staging`. After a successful exchange, a failure to remove the old tree does
// not undo the install: the leftover is swept later (install_debris.h).
Status swap_in_tree(const std::filesystem::path& staging, const std::filesystem::path& installed,
                    const SwapSteps& steps = {});

}  // namespace brisel::update
