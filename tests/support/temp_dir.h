#pragma once
// A fresh directory under the system's temporary folder for one test, removed with everything in
// it at the end.

#include <filesystem>

namespace brisel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brisel::testing
