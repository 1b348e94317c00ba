/*
 * Turns the strings into the null-terminated pointer array that execv takes; the code after that
 * call runs only when it failed.
 */
#include "update/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisel::update {

Status relaunch_executable(const std::filesystem::path& executable,
                           const std::vector<std::string>& args) {
  std::string path = executable.string();
  std::vector<std::string> line = args.empty() ? std::vector<std::string>{path} : args;
  // These pointers lead into the strings of `line`, so `line` must stay unchanged until the call.
  std::vector<char*> argv;
  argv.reserve(line.size() + 1);
  for (std::string& arg : line) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  return Error{"starting " + path + ": " + std::strerror(errno)};
}

}  // namespace brisel::update
