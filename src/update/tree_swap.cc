#include "update/tree_swap.h"

#include "update/exchange_paths.h"

namespace brisel::update {
namespace {

void remove_tree(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

Status swap_in_tree(const std::filesystem::path& staging, const std::filesystem::path& installed,
                    const SwapSteps& steps) {
  auto exchange = steps.exchange ? steps.exchange : exchange_paths;
  if (auto status = exchange(staging, installed); !status) {
    remove_tree(staging);  // still the new tree; the installed one was never touched
    return status;
  }
  if (steps.after_exchange) {
    if (auto status = steps.after_exchange(installed); !status) {
      if (auto back = exchange(staging, installed); !back) {
        // The new tree stays installed and complete; the old one is left at `staging`.
        return Error{status.error() + "; putting the old tree back failed: " + back.error()};
      }
      remove_tree(staging);
      return status;
    }
  }
  remove_tree(staging);  // now the old tree
  return Ok{};
}

}  // namespace brisel::update
