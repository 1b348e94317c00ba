#include "update/package_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisel::update {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;
using ArchiveWriter = std::unique_ptr<archive, WriteDeleter>;

constexpr std::size_t kBlockSize = 1 << 16;
constexpr char kStopped[] = "package: unpacking stopped";

// The library's message for the last failure; it may have none.
std::string failure(archive* a) {
  const char* text = archive_error_string(a);
  return std::string("package: ") + (text != nullptr ? text : "unreadable archive");
}

// The path's components inside the package root, or nothing when the path is absolute, has an
// empty, "." or ".." component, or lies outside the root. "Brisel" or "Brisel/" itself gives an
// empty list.
std::optional<std::vector<std::string>> components_inside_root(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  if (path.back() == '/') path.remove_suffix(1);  // folders may end with a slash
  std::vector<std::string> parts;
  for (;;) {
    std::size_t end = path.find('/');
    std::string_view part = path.substr(0, end);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  if (parts.front() != kPackageRoot) return std::nullopt;
  parts.erase(parts.begin());
  return parts;
}

// A symbolic link stays inside the tree when its relative target, resolved from the link's own
// folder, never climbs above the tree's root.
bool link_target_inside_tree(const std::vector<std::string>& link_parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = link_parts.size() - 1;  // folders between the root and the link
  for (;;) {
    std::size_t end = target.find('/');
    std::string_view part = target.substr(0, end);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (end == std::string_view::npos) break;
    target.remove_prefix(end + 1);
  }
  return true;
}

std::string join(const std::filesystem::path& base, const std::vector<std::string>& parts) {
  std::filesystem::path path = base;
  for (const auto& part : parts) path /= part;
  return path.string();
}

Status copy_data(archive* reader, archive* writer, std::uint64_t& total, std::uint64_t max_total,
                 const std::stop_token& stop) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    if (stop.stop_requested()) return Error{kStopped};
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return Ok{};
    if (r != ARCHIVE_OK) return Error{failure(reader)};
    total += size;
    if (total > max_total) return Error{"package: unpacked tree too large"};
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return Error{failure(writer)};
    }
  }
}

}  // namespace

Status extract_package(int fd, const std::filesystem::path& staging, const ExtractLimits& limits,
                       const std::stop_token& stop) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Error{"package: cannot rewind"};
  ArchiveReader reader(archive_read_new());
  ArchiveWriter writer(archive_write_disk_new());
  if (!reader || !writer) return Error{"package: out of memory"};
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Our own checks run first (see components_inside_root); the library's secure modes are a
  // second line. Its "no absolute paths" mode cannot be used: entries are written to absolute
  // staging paths, because a relative path would depend on the process-wide working folder.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(reader.get(), fd, kBlockSize) != ARCHIVE_OK) {
    return Error{failure(reader.get())};
  }

  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    if (stop.stop_requested()) return Error{kStopped};
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return Error{failure(reader.get())};
    if (++entries > limits.max_entries) return Error{"package: too many entries"};

    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) return Error{"package: entry without a name"};
    auto parts = components_inside_root(name);
    if (!parts) return Error{std::string("package: refused path: ") + name};

    // Hard links are refused outright: a hard link to a symbolic link would carry the link's
    // relative target to another folder, where it may point outside the tree.
    if (archive_entry_hardlink(entry) != nullptr) return Error{std::string("package: refused hard link: ") + name};
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (parts->empty() || target == nullptr || !link_target_inside_tree(*parts, target)) {
        return Error{std::string("package: refused symbolic link: ") + name};
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return Error{std::string("package: refused entry type: ") + name};
    }
    if (parts->empty()) {
      if (type != AE_IFDIR) return Error{"package: top-level entry is not a folder"};
      continue;  // the staging folder stands for the root itself
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      // Refuse early on the announced size; copy_data also counts what actually arrives.
      if (static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_total_bytes - total) {
        return Error{"package: unpacked tree too large"};
      }
    }

    archive_entry_set_pathname(entry, join(staging, *parts).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);  // no set-id or sticky bits
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return Error{failure(writer.get())};
    }
    if (type == AE_IFREG) {
      if (auto status = copy_data(reader.get(), writer.get(), total, limits.max_total_bytes, stop); !status) return status;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return Error{failure(writer.get())};
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return Error{failure(writer.get())};
  }
  if (entries == 0) return Error{"package: empty archive"};
  return Ok{};
}

}  // namespace brisel::update
