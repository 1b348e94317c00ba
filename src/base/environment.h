#pragma once

#include <optional>
#include <string>

namespace brisel {

// The value of an environment variable, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> utf8_environment_value(const char* name);

}  // namespace brisel
