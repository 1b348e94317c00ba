#include "update/tree_swap.h"

#include "update/exchange_paths.h"
#include "update/tree_removal.h"

namespace brisel::update {
namespace {

// The failure, with the error of removing the staging folder appended when that failed too.
Status fail_and_remove(const Status& failure, const std::filesystem::path& staging) {
  if (auto removed = remove_tree(staging); !removed)
    return Error{failure.error() + "; " + removed.error()};
  return failure;
}

}  // namespace

Status swap_in_tree(const std::filesystem::path& staging, const std::filesystem::path& installed,
                    const SwapSteps& steps) {
  auto exchange = steps.exchange ? steps.exchange : exchange_paths;
  if (auto status = exchange(staging, installed); !status) {
    return fail_and_remove(status,
                           staging);  // still the new tree; the installed one was never touched
  }
  if (steps.after_exchange) {
    if (auto status = steps.after_exchange(installed); !status) {
      if (auto back = exchange(staging, installed); !back) {
        // The new tree stays installed and complete; the old one is left at `staging` for the
        // next sweep.
        return Error{status.error() + "; putting the old tree back failed: " + back.error()};
      }
      return fail_and_remove(status, staging);
    }
  }
  // Now the old tree. The new one is installed whatever happens here; a tree that cannot be
  // removed now is swept before the next install and after the next start.
  (void)remove_tree(staging);
  return Ok{};
}

}  // namespace brisel::update
