// The Linux executable format: an ELF header of this build's class, byte order and machine.

#include <elf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update/runnable_executable.h"

namespace brisel::update {
namespace {

// This build's own kind of executable: its class follows the pointer size.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr Elf64_Half kMachine = EM_RISCV;
#elif defined(__i386__)
constexpr Elf64_Half kMachine = EM_386;
#elif defined(__arm__)
constexpr Elf64_Half kMachine = EM_ARM;
#else
#error "the ELF machine of this processor is not known"
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

}  // namespace

// e_ident, e_type and e_machine sit at the same offsets in 32- and 64-bit headers.
Status check_executable_format(int fd, const std::string& name) {
  unsigned char header[EI_NIDENT + 4] = {};
  ssize_t n = 0;
  do {
    n = ::pread(fd, header, sizeof header, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Error{"reading " + name + ": " + std::strerror(errno)};
  if (static_cast<std::size_t>(n) < sizeof header || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
    return Error{name + " is not an executable (no ELF header)"};
  }
  if (header[EI_CLASS] != kClass || header[EI_DATA] != kByteOrder)
    return Error{name + " is an executable for another machine (ELF class or byte order)"};
  auto half = [&header](std::size_t at) {
    return kByteOrder == ELFDATA2LSB ? static_cast<unsigned>(header[at] | header[at + 1] << 8)
                                     : static_cast<unsigned>(header[at] << 8 | header[at + 1]);
  };
  const unsigned type = half(EI_NIDENT);
  if (type != ET_EXEC && type != ET_DYN) return Error{name + " is not an executable (ELF type)"};
  if (half(EI_NIDENT + 2) != kMachine)
    return Error{name + " is an executable for another machine (ELF machine " +
                 std::to_string(half(EI_NIDENT + 2)) + ")"};
  return Ok{};
}

}  // namespace brisel::update
