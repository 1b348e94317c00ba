/*
 * Asks the operating system for the running program's path once and repeats that first answer,
 * failure included, on later calls.
 */
#include "base/executable_path.h"

#include <climits>
#include <string>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace brisel {
namespace {

std::optional<std::filesystem::path> ask_the_system() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // Without a buffer this call only stores the needed size in `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  return std::filesystem::path(buffer.data());
#else
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink truncates silently, so a full buffer may hold a cut path: 4096 bytes in a 4096-byte
    // buffer means retrying with 8192.
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
}

}  // namespace

std::optional<std::filesystem::path> executable_path() {
  static const std::optional<std::filesystem::path> first_answer = ask_the_system();
  return first_answer;
}

}  // namespace brisel
