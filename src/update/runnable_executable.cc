/*
 * Opens the named file once and makes every later check on that descriptor, so the type, the
 * permission and the header all belong to the same file even if the name is replaced meanwhile.
 * Cheap checks on the file's status come first; on Linux the start of the ELF header is then
 * compared with constants picked when this program was compiled. The first check that fails
 * decides the error, and nothing is executed.
 */
#include "update/runnable_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

#if defined(__linux__)
#include <elf.h>
#endif

namespace brisel::update {
namespace {

#if defined(__linux__)
// This build's own kind of executable.
#if defined(__x86_64__)
constexpr unsigned char kClass = ELFCLASS64;
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned char kClass = ELFCLASS64;
constexpr Elf64_Half kMachine = EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned char kClass = ELFCLASS64;
constexpr Elf64_Half kMachine = EM_RISCV;
#elif defined(__i386__)
constexpr unsigned char kClass = ELFCLASS32;
constexpr Elf64_Half kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned char kClass = ELFCLASS32;
constexpr Elf64_Half kMachine = EM_ARM;
#else
#error "the ELF machine of this processor is not known"
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// e_ident, e_type and e_machine sit at the same offsets in 32- and 64-bit headers.
Status check_elf_header(int fd, const std::string& name) {
  // Covers e_ident and the two 16-bit fields after it, e_type and e_machine.
  unsigned char header[EI_NIDENT + 4] = {};
  ssize_t n = 0;
  // A signal can interrupt the read before any data arrives; only that case is retried. Reading at
  // offset 0 leaves the descriptor's position alone.
  do {
    n = ::pread(fd, header, sizeof header, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Error{"reading " + name + ": " + std::strerror(errno)};
  // The length is tested first, so a file too short to hold these fields never has its zero
  // filling taken for header data.
  if (static_cast<std::size_t>(n) < sizeof header || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
    return Error{name + " is not an executable (no ELF header)"};
  }
  if (header[EI_CLASS] != kClass || header[EI_DATA] != kByteOrder)
    return Error{name + " is an executable for another machine (ELF class or byte order)"};
  // Joins two bytes in the file's byte order, already known to match this build's. For x86-64 the
  // little-endian bytes 0x3E 0x00 give 0x3E | 0x00 << 8 = 62, which is EM_X86_64.
  auto half = [&header](std::size_t at) {
    return kByteOrder == ELFDATA2LSB ? static_cast<unsigned>(header[at] | header[at + 1] << 8)
                                     : static_cast<unsigned>(header[at] << 8 | header[at + 1]);
  };
  const unsigned type = half(EI_NIDENT);
  // Position-independent executables carry ET_DYN, so both types must pass.
  if (type != ET_EXEC && type != ET_DYN) return Error{name + " is not an executable (ELF type)"};
  if (half(EI_NIDENT + 2) != kMachine)
    return Error{name + " is an executable for another machine (ELF machine " +
                 std::to_string(half(EI_NIDENT + 2)) + ")"};
  return Ok{};
}
#endif

}  // namespace

Status check_runnable_executable(int folder, const std::string& name) {
  // O_NOFOLLOW makes a link in the last position fail with ELOOP, and O_NONBLOCK keeps the open
  // from waiting for a writer if the name is a FIFO.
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
#if defined(__linux__)
  return check_elf_header(fd.get(), name);
#else
  return Ok{};
#endif
}

}  // namespace brisel::update
