/*
 * Copies the bytes into an anonymous memory file, seals it, and returns its descriptor with the
 * path that reaches it as standard input.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update/sealed_program.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // the kernel's value; older headers lack it
#endif

namespace brisel::update {

Result<SealedProgram> seal_program(const std::string& bytes) {
  const unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  UniqueFd fd(::memfd_create("brisel-update", flags | MFD_EXEC));
  // A kernel that does not know MFD_EXEC refuses it with EINVAL; without the flag it makes the
  // file executable anyway.
  if (!fd && errno == EINVAL) fd = UniqueFd(::memfd_create("brisel-update", flags));
  if (!fd) return Error{std::string("memory file for the update helper: ") + std::strerror(errno)};
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Error{std::string("writing the update helper: ") + std::strerror(errno)};
    written += static_cast<std::size_t>(put);
  }
  // Sealing must follow the last write, since F_SEAL_WRITE refuses later ones; F_SEAL_SEAL then
  // fixes the set of seals itself.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
          0 ||
      ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return Error{std::string("sealing the update helper: ") + std::strerror(errno)};
  }
  // Resolved in the child, whose standard input is the image.
  return SealedProgram{std::move(fd), "/proc/self/fd/0"};
}

}  // namespace brisel::update
