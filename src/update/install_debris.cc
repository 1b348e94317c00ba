/*
 * Names, locks and clears the temporary objects an install puts beside its tree. The template
 * function and the debris test build the same prefix, so what one names the other recognises.
 * Cleaning needs the lock: an installer passes the one it holds, while the sweep tries to take it
 * and gives way if it is busy.
 */
#include "update/install_debris.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "update/tree_removal.h"

namespace brisel::update {
namespace {

// A purpose given to install_temp_template must be listed here, or its leftovers are not
// recognised.
constexpr std::string_view kPurposes[] = {"staging", "download"};
constexpr std::size_t kRandomPart = 6;  // the XXXXXX of mkdtemp and mkostemp

bool is_debris_name(const std::string& name, const std::string& tree) {
  for (std::string_view purpose : kPurposes) {
    std::string prefix = "." + tree + "." + std::string(purpose) + "-";
    // The exact length keeps longer names out: for the tree "app", ".app.staging-" has 13
    // characters, so only names of 19 match.
    if (name.size() == prefix.size() + kRandomPart && name.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

}  // namespace

std::string install_temp_template(const std::filesystem::path& install_dir,
                                  std::string_view purpose) {
  return (install_dir.parent_path() / ("." + install_dir.filename().string() + "." +
                                       std::string(purpose) + "-" + std::string(kRandomPart, 'X')))
      .string();
}

Result<InstallLock> lock_install(const std::filesystem::path& install_dir, bool* busy) {
  std::filesystem::path holder = install_dir.parent_path();
  // The lock belongs to this open descriptor and ends when it is closed. O_CLOEXEC keeps a program
  // started meanwhile from inheriting it.
  UniqueFd fd(::open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Error{"opening " + holder.string() + ": " + std::strerror(errno)};
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      if (busy != nullptr) *busy = true;
      return Error{"another install of " + install_dir.string() + " is running"};
    }
    return Error{"locking " + holder.string() + ": " + std::strerror(errno)};
  }
  return InstallLock(std::move(fd));
}

Status remove_install_debris(const std::filesystem::path& install_dir, const InstallLock&) {
  std::string tree = install_dir.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator it(install_dir.parent_path(), error);
  if (error) return Error{"listing " + install_dir.parent_path().string() + ": " + error.message()};
  Status result = Ok{};
  // A failed increment makes the iterator equal to the end, so the loop stops and the error is
  // looked at below.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (!is_debris_name(it->path().filename().string(), tree)) continue;
    if (auto removed = remove_tree(it->path()); !removed && result) result = removed;
  }
  if (error && result)
    result = Error{"listing " + install_dir.parent_path().string() + ": " + error.message()};
  return result;
}

Status sweep_install_debris(const std::filesystem::path& install_dir) {
  bool busy = false;
  auto lock = lock_install(install_dir, &busy);
  // Tested before the lock itself, because a busy lock also comes back as an error.
  if (busy) return Ok{};  // the running install sweeps before it starts and cleans up after itself
  if (!lock) return Error{lock.error()};
  return remove_install_debris(install_dir, *lock);
}

}  // namespace brisel::update
