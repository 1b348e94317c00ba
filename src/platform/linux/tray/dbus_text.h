#pragma once
// Text for D-Bus: a string there must be valid UTF-8 without NUL characters, whatever the
// program was asked to show.

#include <string>
#include <string_view>

namespace brisel::platform::linux_backend {

// Invalid byte sequences become U+FFFD and NUL characters are dropped.
std::string dbus_safe_text(std::string_view text);

}  // namespace brisel::platform::linux_backend
