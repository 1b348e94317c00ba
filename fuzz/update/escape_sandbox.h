#pragma once
// A nested sandbox for the extraction fuzzers: each input is extracted into a fresh staging folder
// three levels deep, with a canary folder (holding a file) at every level above it. After the
// extraction every entry of the sandbox outside the staging folder must be exactly as before: a
// new, removed or changed entry (type, mode, size, time, link target or contents) at any depth is
// an escape, and the fuzzer stops with a reproducer.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace brisel::fuzz {

class EscapeSandbox {
 public:
  // Creates the sandbox once per process; `name` tells the fuzzers' folders apart in /tmp.
  explicit EscapeSandbox(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    std::filesystem::path level = pattern;
    for (const char* step : {"up2", "up1", ""}) {
      std::filesystem::create_directories(level / "canary");
      std::ofstream(level / "canary" / "file") << "canary\n";
      if (*step == '\0') break;
      level /= step;
    }
    root_ = pattern;
    run_ = level / "run";
  }

  ~EscapeSandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  EscapeSandbox(const EscapeSandbox&) = delete;
  EscapeSandbox& operator=(const EscapeSandbox&) = delete;

  // A fresh, empty staging folder for the next input (the last input's run folder is gone).
  std::filesystem::path begin() {
    std::filesystem::remove_all(run_);
    std::filesystem::create_directories(run_ / "staging");
    before_ = snapshot();
    return run_ / "staging";
  }

  // Traps unless everything outside the staging folder is as begin() left it.
  void check() const {
    if (snapshot() != before_) __builtin_trap();
  }

 private:
  using Snapshot = std::map<std::string, std::string>;

  // Every entry under the root except the staging folder's contents, without following links.
  Snapshot snapshot() const {
    Snapshot entries;
    const std::filesystem::path staging = run_ / "staging";
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root_, error), end; !error && it != end;
         it.increment(error)) {
      if (it->path() == staging) {  // its own times change with what is extracted into it
        it.disable_recursion_pending();
        continue;
      }
      entries[it->path().string()] = describe(it->path());
    }
    if (error) __builtin_trap();
    return entries;
  }

  static std::string describe(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "gone";
    std::string text = std::to_string(info.st_mode) + ' ' + std::to_string(info.st_size) + ' ' +
                       std::to_string(info.st_mtim.tv_sec) + '.' +
                       std::to_string(info.st_mtim.tv_nsec) + ' ' + std::to_string(info.st_nlink);
    if (S_ISLNK(info.st_mode)) {
      std::array<char, 4096> target{};
      ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
      text.append(" -> ").append(target.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    } else if (S_ISREG(info.st_mode)) {
      std::ifstream file(path, std::ios::binary);
      text.append(" = ").append(std::istreambuf_iterator<char>(file), {});
    }
    return text;
  }

  std::filesystem::path root_;
  std::filesystem::path run_;
  Snapshot before_;
};

}  // namespace brisel::fuzz
