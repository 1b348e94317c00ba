/*
 * Drops NUL bytes from a copy of the text, then has GLib repair its UTF-8.
 */
#include "platform/linux/tray/dbus_text.h"

#include <glib.h>

#include <algorithm>

#include "platform/linux/toolkit/gobject_ptr.h"

namespace brisel::platform::linux_backend {

std::string dbus_safe_text(std::string_view text) {
  std::string without_nul(text);
  // Must come first: g_utf8_make_valid would turn each NUL into U+FFFD, so "a\0b" would gain a
  // character instead of becoming "ab".
  without_nul.erase(std::remove(without_nul.begin(), without_nul.end(), '\0'), without_nul.end());
  const GCharPtr valid(
      g_utf8_make_valid(without_nul.data(), static_cast<gssize>(without_nul.size())));
  return std::string(valid.get());
}

}  // namespace brisel::platform::linux_backend
