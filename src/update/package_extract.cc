#include "update/package_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace brisel::update {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ReadDeleter>;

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

using LinkTargets = std::map<std::string, std::string>;  // link path below the root -> its target

std::string join(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

// Follows a relative link target from the folder `at` (components below the root) as the system
// would, replacing each of the package's own links met on the way by its target; `at` ends as the
// resolved place. False when the way climbs above the root, or loops.
bool resolve_inside(std::vector<std::string>& at, std::string_view target, const LinkTargets& links,
                    int& budget) {
  if (target.empty() || target.front() == '/') return false;
  for (;;) {
    std::size_t end = target.find('/');
    std::string_view part = target.substr(0, end);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
      if (auto link = links.find(join(at)); link != links.end()) {
        if (--budget < 0) return false;
        at.pop_back();  // a link's target is read from the link's own folder
        if (!resolve_inside(at, link->second, links, budget)) return false;
      }
    }
    if (end == std::string_view::npos) return true;
    target.remove_prefix(end + 1);
  }
}

// A symbolic link stays inside the tree when its target, read from the link's own folder and
// through the links already known, never climbs above the tree's root.
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view target,
                       const LinkTargets& links) {
  std::vector<std::string> at(link_parts.begin(), link_parts.end() - 1);
  int budget = 40;  // as many links as the system follows in one path
  return resolve_inside(at, target, links, budget);
}

std::string system_error(std::string_view what, const std::vector<std::string>& parts) {
  return "package: " + std::string(what) + " " + join(parts) + ": " + std::strerror(errno);
}

// Writes the tree beneath an opened handle of the staging folder. Every entry is reached from
// that handle one component at a time, never following a link, so nothing the package contains
// (or anything else) can redirect a write outside the folder. The folders of the last entry's
// path stay open: the next entry opens only the components where its path differs, so unpacking
// takes time in proportion to the package, not to its depth times its entries. At most
// ExtractLimits::max_depth folders are open.
class TreeWriter {
 public:
  explicit TreeWriter(UniqueFd root) : root_(std::move(root)) {}

  // The folder holding the entry, creating missing folders on the way; it stays owned by the
  // writer until the next call.
  Result<int> open_parent(const std::vector<std::string>& parts) {
    return open_path(parts, parts.size() - 1);
  }

  Status make_folder(const std::vector<std::string>& parts, mode_t mode) {
    auto folder = open_path(parts, parts.size());
    if (!folder) return Error{folder.error()};
    // The owner keeps full access, so the tree can always be filled and removed again.
    if (::fchmod(*folder, (mode & 0777) | S_IRWXU) != 0)
      return Error{system_error("setting the mode of", parts)};
    return Ok{};
  }

  Result<UniqueFd> create_file(const std::vector<std::string>& parts) {
    auto parent = open_parent(parts);
    if (!parent) return Error{parent.error()};
    UniqueFd file(::openat(*parent, parts.back().c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return Error{system_error("creating", parts)};
    return file;
  }

  Status make_link(const std::vector<std::string>& parts, const char* target) {
    auto parent = open_parent(parts);
    if (!parent) return Error{parent.error()};
    if (::symlinkat(target, *parent, parts.back().c_str()) != 0)
      return Error{system_error("creating", parts)};
    return Ok{};
  }

 private:
  // The folder of the first `count` components, creating missing ones; the open folders of the
  // path shared with the previous call are reused. Nothing is ever removed or renamed while the
  // package is unpacked, so a folder opened once stays the one at its path.
  Result<int> open_path(const std::vector<std::string>& parts, std::size_t count) {
    std::size_t shared = 0;
    while (shared < open_.size() && shared < count && open_[shared].first == parts[shared])
      ++shared;
    open_.resize(shared);
    for (std::size_t i = shared; i < count; ++i) {
      int at = open_.empty() ? root_.get() : open_.back().second.get();
      auto next = open_folder(at, parts[i], 0755, parts);
      if (!next) return Error{next.error()};
      open_.emplace_back(parts[i], std::move(*next));
    }
    return open_.empty() ? root_.get() : open_.back().second.get();
  }

  // Opens (creating when missing) the folder `name` inside `at`; a link or a file there is refused.
  static Result<UniqueFd> open_folder(int at, const std::string& name, mode_t mode,
                                      const std::vector<std::string>& parts) {
    if (::mkdirat(at, name.c_str(), (mode & 0777) | S_IRWXU) != 0 && errno != EEXIST) {
      return Error{system_error("creating the folder of", parts)};
    }
    UniqueFd folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
      if (errno == ELOOP || errno == ENOTDIR)
        return Error{"package: refused entry through a link or a file: " + join(parts)};
      return Error{system_error("opening the folder of", parts)};
    }
    return folder;
  }

  UniqueFd root_;
  std::vector<std::pair<std::string, UniqueFd>> open_;  // the folders of the last path, in order
};

Status write_all_at(int fd, const char* data, std::size_t size, off_t offset,
                    const std::vector<std::string>& parts) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{system_error("writing", parts)};
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return Ok{};
}

Status copy_data(archive* reader, int fd, const std::vector<std::string>& parts,
                 std::uint64_t& total, std::uint64_t max_total, const std::stop_token& stop) {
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
    if (offset < 0) return Error{"package: bad data offset in " + join(parts)};
    if (auto status = write_all_at(fd, static_cast<const char*>(block), size,
                                   static_cast<off_t>(offset), parts);
        !status) {
      return status;
    }
  }
}

Status write_file(archive* reader, archive_entry* entry, TreeWriter& writer,
                  const std::vector<std::string>& parts, std::uint64_t& total,
                  std::uint64_t max_total, const std::stop_token& stop) {
  auto file = writer.create_file(parts);
  if (!file) return Error{file.error()};
  if (auto status = copy_data(reader, file->get(), parts, total, max_total, stop); !status)
    return status;
  // A file may end in a hole that no data block covers.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
      ::ftruncate(file->get(), static_cast<off_t>(archive_entry_size(entry))) != 0) {
    return Error{system_error("sizing", parts)};
  }
  // No set-user/group-id or sticky bits.
  if (::fchmod(file->get(), archive_entry_perm(entry) & 0777) != 0)
    return Error{system_error("setting the mode of", parts)};
  if (archive_entry_mtime_is_set(entry)) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    (void)::futimens(file->get(), times);  // a modification time is nice to keep, not needed
  }
  return Ok{};
}

}  // namespace

Status extract_package(int fd, const std::filesystem::path& staging, const ExtractLimits& limits,
                       const std::stop_token& stop) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Error{"package: cannot rewind"};
  ArchiveReader reader(archive_read_new());
  if (!reader) return Error{"package: out of memory"};
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  UniqueFd root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root)
    return Error{"package: opening the staging folder: " + std::string(std::strerror(errno))};
  TreeWriter writer(std::move(root));
  if (archive_read_open_fd(reader.get(), fd, kBlockSize) != ARCHIVE_OK) {
    return Error{failure(reader.get())};
  }

  LinkTargets links;
  std::vector<std::pair<std::vector<std::string>, std::string>> link_entries;  // in package order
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
    // Refused before any of its folders is made.
    if (parts->size() > limits.max_depth)
      return Error{"package: deeper than " + std::to_string(limits.max_depth) + " levels: " + name};

    // Hard links are refused outright: a hard link to a symbolic link would carry the link's
    // relative target to another folder, where it may point outside the tree.
    if (archive_entry_hardlink(entry) != nullptr)
      return Error{std::string("package: refused hard link: ") + name};
    mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (parts->empty() || target == nullptr || !link_stays_inside(*parts, target, links)) {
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

    Status written = Ok{};
    if (type == AE_IFDIR) {
      written = writer.make_folder(*parts, archive_entry_perm(entry));
    } else if (type == AE_IFLNK) {
      written = writer.make_link(*parts, archive_entry_symlink(entry));
      links.emplace(join(*parts), archive_entry_symlink(entry));
      link_entries.emplace_back(*parts, archive_entry_symlink(entry));
    } else {
      written =
          write_file(reader.get(), entry, writer, *parts, total, limits.max_total_bytes, stop);
    }
    if (!written) return written;
  }
  if (entries == 0) return Error{"package: empty archive"};
  // A link checked early may lead through a link that came later: check them all again against
  // the finished tree.
  for (const auto& [parts, target] : link_entries) {
    if (!link_stays_inside(parts, target, links))
      return Error{"package: refused symbolic link: " + join(parts)};
  }
  return Ok{};
}

}  // namespace brisel::update
