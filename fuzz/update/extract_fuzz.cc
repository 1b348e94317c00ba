// Package extraction on arbitrary archives: whatever the bytes, nothing is written outside the
// staging folder (checked at every level of a nested sandbox), and nothing crashes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/unique_fd.h"
#include "escape_sandbox.h"
#include "update/package_extract.h"
#include "update/tree_removal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brisel::UniqueFd fd(::memfd_create("package", MFD_CLOEXEC));
  if (!fd || ::write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  static brisel::fuzz::EscapeSandbox sandbox("brisel-extract-fuzz");
  const std::filesystem::path staging = sandbox.begin();
  brisel::update::ExtractLimits limits;
  limits.max_total_bytes = 1 << 20;
  limits.max_entries = 64;
  (void)brisel::update::extract_package(fd.get(), staging, limits);
  sandbox.check();
  // The updater's own removal takes away whatever the package left, at any depth and mode.
  if (!brisel::update::remove_tree(staging) || std::filesystem::exists(staging)) __builtin_trap();
  return 0;
}
