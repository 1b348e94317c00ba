/*
 * Turns an environment variable into a wait: both halves of the text pass through one bounded
 * number parser, and a failure in either rejects the whole text, so the default wait applies.
 */
#include "shell/health_wait_setting.h"

#include <charconv>
#include <cstdlib>

namespace brisel::shell {
namespace {

std::optional<long long> whole_number(std::string_view digits, long long most) {
  // Nine characters keep the value below 1,000,000,000, so the later cast of the attempts to int
  // cannot overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > most) return std::nullopt;
  return value;
}

}  // namespace

std::optional<cockpit::HealthWait> parse_health_wait(std::string_view text) {
  const cockpit::HealthWait built_in;
  // The split is at the first "x"; in "3x4x5" the second half is "4x5", where the conversion stops
  // early and the text is rejected.
  const std::size_t cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  const std::string_view attempts_text = text.substr(0, cross);
  const std::string_view pause_text = text.substr(cross + 1);
  const auto attempts = whole_number(attempts_text, built_in.attempts);
  const auto pause = whole_number(pause_text, built_in.pause.count());
  if (!attempts || !pause) return std::nullopt;
  return cockpit::HealthWait{static_cast<int>(*attempts), std::chrono::milliseconds(*pause)};
}

cockpit::HealthWait health_wait_setting() {
  const char* text = std::getenv(kHealthWaitVariable);
  if (text == nullptr) return {};
  return parse_health_wait(text).value_or(cockpit::HealthWait{});
}

}  // namespace brisel::shell
