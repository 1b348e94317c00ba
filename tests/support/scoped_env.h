#pragma once
// Helpers for tests of several areas: environment variables and a working directory set for one
// scope, with the temporary directory and the shared file helpers.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "files.h"
#include "temp_dir.h"

namespace brisel::testing {

// Sets (a value) or unsets (nothing) environment variables; restores every one on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Runs in `directory` for the scope; restores the previous working directory.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace brisel::testing
