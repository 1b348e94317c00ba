// Package extraction, structure-aware: the input describes tar entries (type, a path made of
// telling pieces, a link target, a little data, a mode), which are written as a gzip-compressed
// tar archive and then extracted. Random bytes rarely make a valid gzip stream; this way every
// input reaches the path and link checks. Whatever the entries, nothing is written outside the
// staging folder (checked at every level of a nested sandbox), and after a successful extraction no
// link in the tree leads outside it.
#include <archive.h>
#include <archive_entry.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "escape_sandbox.h"
#include "update/package_extract.h"
#include "update/tree_removal.h"

namespace fs = std::filesystem;

namespace {

std::string path_from(FuzzedDataProvider& input, bool rooted) {
  static const char* const kPieces[] = {"Brisel", "..", ".", "",       "d",
                                        "up",     "a",  "b", "brisel", "resources"};
  std::string path = rooted && input.ConsumeBool() ? "Brisel/" : "";
  int count = input.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += input.ConsumeBool()
                ? std::string(kPieces[input.ConsumeIntegralInRange<std::size_t>(0, 9)])
                : input.ConsumeRandomLengthString(12);
  }
  if (input.ConsumeIntegralInRange(0, 7) == 0) path = "/" + path;
  return path;
}

// The entries as a gzip-compressed pax archive in memory; false when the library refuses them.
bool write_archive(FuzzedDataProvider& input, std::vector<char>& out) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  out.resize(1 << 20);
  std::size_t used = 0;
  bool ok = archive_write_open_memory(writer, out.data(), out.size(), &used) == ARCHIVE_OK;
  static const mode_t kTypes[] = {AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFLNK, AE_IFCHR, AE_IFIFO};
  int entries = input.ConsumeIntegralInRange(1, 12);
  for (int i = 0; ok && i < entries && input.remaining_bytes() > 0; ++i) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path_from(input, true).c_str());
    mode_t type = kTypes[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, input.ConsumeIntegral<std::uint16_t>() & 07777);
    std::string data;
    if (type == AE_IFLNK) {
      archive_entry_set_symlink(entry, path_from(input, false).c_str());
    } else if (type == AE_IFREG) {
      if (input.ConsumeIntegralInRange(0, 7) == 0)
        archive_entry_set_hardlink(entry, path_from(input, true).c_str());
      data = input.ConsumeRandomLengthString(64);
    }
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
         (data.empty() || archive_write_data(writer, data.data(), data.size()) ==
                              static_cast<la_ssize_t>(data.size()));
    archive_entry_free(entry);
  }
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  out.resize(used);
  return ok;
}

// Every link in the tree, followed by the system, stays inside it (or leads nowhere).
void check_links_inside(const fs::path& staging) {
  std::error_code error;
  const fs::path root = fs::canonical(staging, error);
  if (error) __builtin_trap();
  for (fs::recursive_directory_iterator it(staging, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    fs::path resolved = fs::weakly_canonical(it->path(), error);
    if (error) {  // a loop or an unreadable link: it leads nowhere
      error.clear();
      continue;
    }
    auto [mismatch, unused] =
        std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (mismatch != root.end()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<char> package;
  if (!write_archive(input, package)) return 0;
  brisel::UniqueFd fd(::memfd_create("package", MFD_CLOEXEC));
  if (!fd ||
      ::write(fd.get(), package.data(), package.size()) != static_cast<ssize_t>(package.size()))
    return 0;
  static brisel::fuzz::EscapeSandbox sandbox("brisel-extract-entries-fuzz");
  const fs::path staging = sandbox.begin();
  brisel::update::ExtractLimits limits;
  limits.max_total_bytes = 1 << 20;
  limits.max_entries = 64;
  if (brisel::update::extract_package(fd.get(), staging, limits)) check_links_inside(staging);
  sandbox.check();
  // The updater's own removal takes away whatever the package left, at any depth and mode.
  if (!brisel::update::remove_tree(staging) || std::filesystem::exists(staging)) __builtin_trap();
  return 0;
}
