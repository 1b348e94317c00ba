/*
 * Changes process-wide state for a scope: each type saves what was there before its change, and
 * its destructor puts it back. Scopes that overlap on the same state must end in reverse order.
 */
#include "scoped_env.h"

#include <cstdlib>
#include <vector>

namespace brisel::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first change of a name records its old value, so setting it twice still restores the
  // value from before the scope; nullopt means it was unset.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::filesystem::path& directory)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(directory);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  // The error_code overload reports failure without throwing from the destructor, for instance
  // when the previous directory is gone.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace brisel::testing
