/*
 * Reads an environment variable into an owned string, since later environment changes may
 * invalidate getenv's pointer.
 */
#include "base/environment.h"

#include <cstdlib>

#include "base/utf8.h"

namespace brisel {

std::optional<std::string> utf8_environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace brisel
