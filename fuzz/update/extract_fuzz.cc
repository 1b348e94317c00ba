// Package extraction on arbitrary archives: whatever the bytes, nothing is written outside the
// staging folder, and nothing crashes.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "update/package_extract.h"
#include "update/tree_removal.h"

namespace {

const std::filesystem::path& sandbox() {
  static const std::filesystem::path path = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brisel-extract-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    return std::filesystem::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brisel::UniqueFd fd(::memfd_create("package", MFD_CLOEXEC));
  if (!fd || ::write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  std::filesystem::path staging = sandbox() / "staging";
  std::filesystem::create_directory(staging);
  brisel::update::ExtractLimits limits;
  limits.max_total_bytes = 1 << 20;
  limits.max_entries = 64;
  (void)brisel::update::extract_package(fd.get(), staging, limits);
  // Only the staging folder may exist in the sandbox.
  for (const auto& entry : std::filesystem::directory_iterator(sandbox())) {
    if (entry.path() != staging) __builtin_trap();
  }
  // The updater's own removal takes away whatever the package left, at any depth and mode.
  if (!brisel::update::remove_tree(staging) || std::filesystem::exists(staging)) __builtin_trap();
  return 0;
}
