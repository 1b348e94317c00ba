/*
 * Reads a delay from the environment and falls back to the caller's value when the variable is
 * unset or its text is refused.
 */
#include "shell/page_release_setting.h"

#include <charconv>
#include <cstdlib>

namespace brisel::shell {

std::optional<std::chrono::milliseconds> parse_page_release_delay(
    std::string_view text, std::chrono::milliseconds built_in) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The conversion stops at the first character that is no digit, so "500ms" yields 500 but fails
  // the check on the end. A leading minus does convert, and the range check below refuses it.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > built_in.count()) return std::nullopt;
  return std::chrono::milliseconds(value);
}

std::chrono::milliseconds page_release_setting(std::chrono::milliseconds built_in) {
  const char* text = std::getenv(kPageReleaseVariable);
  if (text == nullptr) return built_in;
  return parse_page_release_delay(text, built_in).value_or(built_in);
}

}  // namespace brisel::shell
