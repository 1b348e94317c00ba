#include "update/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brisel::update {

Status relaunch_executable(const std::filesystem::path& executable) {
  std::string path = executable.string();
  char* const argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  return Error{"starting " + path + ": " + std::strerror(errno)};
}

}  // namespace brisel::update
