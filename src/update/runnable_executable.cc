/*
 * Opens the executable once and makes the file type, permission and format checks on that one
 * descriptor, so they all judge the same file.
 */
#include "update/runnable_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace brisel::update {

Status check_runnable_executable(int folder, const std::string& name) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO of this name from
  // stalling the open, so S_ISREG can refuse it.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return Error{"no " + name + " in the tree"};
    if (errno == ELOOP) return Error{name + " is a link, not the executable itself"};
    return Error{"opening " + name + ": " + std::strerror(errno)};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error{"reading " + name + ": " + std::strerror(errno)};
  if (!S_ISREG(info.st_mode)) return Error{name + " is not a regular file"};
  if ((info.st_mode & S_IXUSR) == 0) return Error{name + " lacks its run permission"};
  return check_executable_format(fd.get(), name);
}

}  // namespace brisel::update
