#include "update/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace brisel::update {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// An entry still to remove, with its type as the listing gave it (DT_UNKNOWN when it did not).
struct Pending {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// One folder on the way down: its name in its parent, its identity, and the entries still to
// remove (read once, so no listing stays open while a subfolder is emptied).
struct Level {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<Pending> pending;
};

class Remover {
 public:
  explicit Remover(std::filesystem::path top) : top_(std::move(top)) {}

  Status run() {
    std::filesystem::path parent = top_.parent_path();
    if (parent.empty()) parent = ".";
    holder_ = UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!holder_) return failure("opening", parent);
    const std::string name = top_.filename().string();
    struct stat info {};
    if (::fstatat(holder_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Ok{};
      return failure("reading", top_);
    }
    if (!S_ISDIR(info.st_mode)) {
      if (::unlinkat(holder_.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return failure("removing", top_);
      return Ok{};
    }
    if (auto entered = enter(holder_.get(), name, info); !entered) return entered;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.pending.empty()) {
        if (auto left = leave(); !left) return left;
        continue;
      }
      Pending entry = std::move(level.pending.back());
      level.pending.pop_back();
      if (auto removed = remove_entry(entry); !removed) return removed;
    }
    return Ok{};
  }

 private:
  // The path of an entry of the current folder, for messages.
  std::filesystem::path path_of(const std::string& entry = {}) const {
    std::filesystem::path path = top_;
    for (std::size_t i = 1; i < levels_.size(); ++i) path /= levels_[i].name;
    if (!entry.empty()) path /= entry;
    return path;
  }

  // The step that failed, its path and errno's text.
  static Status failure(std::string_view what, const std::filesystem::path& path) {
    const int error = errno;
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(error)};
  }

  Status remove_entry(const Pending& entry) {
    const char* name = entry.name.c_str();
    // What the listing says is no folder is unlinked at once; a folder is never unlinked this way
    // (the call fails), so a listing that was wrong only costs a look.
    if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) {
      if (::unlinkat(current_.get(), name, 0) == 0 || errno == ENOENT) return Ok{};
      if (errno != EISDIR && errno != EPERM) return failure("removing", path_of(entry.name));
    }
    struct stat info {};
    if (::fstatat(current_.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Ok{};
      return failure("reading", path_of(entry.name));
    }
    if (S_ISDIR(info.st_mode)) return enter(current_.get(), entry.name, info);
    if (::unlinkat(current_.get(), name, 0) != 0 && errno != ENOENT)
      return failure("removing", path_of(entry.name));
    return Ok{};
  }

  // Opens the folder `name` in `at` (never through a link), makes it readable, writable and
  // searchable by its owner, lists it, and makes it the current folder.
  Status enter(int at, const std::string& name, const struct stat& seen) {
    levels_.push_back(Level{name, seen.st_dev, seen.st_ino, {}});
    constexpr mode_t kOwnerAll = S_IRWXU;
    if ((seen.st_mode & kOwnerAll) != kOwnerAll &&
        ::fchmodat(at, name.c_str(), (seen.st_mode & 07777) | kOwnerAll, 0) != 0) {
      return failure("giving the owner access to", path_of());
    }
    UniqueFd folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return failure("opening", path_of());
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) return failure("reading", path_of());
    if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
      errno = ESTALE;
      return failure("opening", path_of());  // replaced while being removed
    }
    UniqueFd listing_fd(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing_fd) return failure("listing", path_of());
    DirStream listing(::fdopendir(listing_fd.get()));
    if (!listing) return failure("listing", path_of());
    (void)listing_fd.release();  // the stream owns it now
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing.get());
      if (entry == nullptr) break;
      std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..")
        levels_.back().pending.push_back(Pending{std::string(entry_name), entry->d_type});
    }
    if (errno != 0) return failure("listing", path_of());
    current_ = std::move(folder);
    return Ok{};
  }

  // The current folder is empty: climb to its parent and remove it there.
  Status leave() {
    if (levels_.size() == 1) {
      current_ = UniqueFd();
      if (::unlinkat(holder_.get(), levels_.front().name.c_str(), AT_REMOVEDIR) != 0 &&
          errno != ENOENT) {
        return failure("removing", top_);
      }
      levels_.clear();
      return Ok{};
    }
    UniqueFd parent(::openat(current_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::filesystem::path path = path_of();
    if (!parent) return failure("climbing out of", path);
    const Level& above = levels_[levels_.size() - 2];
    struct stat info {};
    if (::fstat(parent.get(), &info) != 0) return failure("reading the parent of", path);
    if (info.st_dev != above.device || info.st_ino != above.inode) {
      errno = ESTALE;
      return failure("climbing out of", path);  // the tree was moved while being removed
    }
    current_ = std::move(parent);
    if (::unlinkat(current_.get(), levels_.back().name.c_str(), AT_REMOVEDIR) != 0 &&
        errno != ENOENT) {
      return failure("removing", path);
    }
    levels_.pop_back();
    return Ok{};
  }

  std::filesystem::path top_;
  UniqueFd holder_;   // the folder that holds the top
  UniqueFd current_;  // the folder being emptied
  std::vector<Level> levels_;
};

}  // namespace

Status remove_tree(const std::filesystem::path& path) {
  return Remover(path).run();
}

}  // namespace brisel::update
