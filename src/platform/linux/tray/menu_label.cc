/*
 * Doubles each underscore in the text and copies every other byte: "a_b" becomes "a__b".
 */
#include "platform/linux/tray/menu_label.h"

namespace brisel::platform::linux_backend {

std::string menu_label(std::string_view text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

}  // namespace brisel::platform::linux_backend
