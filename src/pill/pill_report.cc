#include "pill/pill_report.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace brisel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kOfflineText = "Brisel · offline";
constexpr std::string_view kOfflineProblem = "The brain isn't answering";
constexpr std::string_view kNoEquity = "—";
constexpr std::string_view kFreshMark = "●";
constexpr std::string_view kStaleMark = "○ stale";
constexpr std::string_view kWarning = "⚠";

// One JSON document with only white space around it; anything else reads as null.
Json parse_or_null(const std::string& body) {
  try {
    Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return Json(nullptr);
    return parsed;
  } catch (const Json::exception&) {
    return Json(nullptr);
  }
}

// A member of an object; missing (null) when `value` is not an object or has no such member.
const Json* member(const Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::string equity_text(const Json& status) {
  const Json* accounts = member(status, "accounts");
  if (accounts == nullptr || !accounts->is_array() || accounts->empty()) return std::string(kNoEquity);
  const Json* equity = member(accounts->front(), "equity");
  if (equity == nullptr || !equity->is_number()) return std::string(kNoEquity);
  double value = 0.0;
  if (equity->is_number_unsigned()) {
    value = static_cast<double>(equity->get<std::uint64_t>());
  } else if (equity->is_number_integer()) {
    value = static_cast<double>(equity->get<std::int64_t>());
  } else {
    value = equity->get<double>();
  }
  return format_equity(value);
}

std::string positions_text(const Json& status) {
  const Json* symbols = member(status, "symbols");
  std::size_t count = symbols != nullptr && symbols->is_array() ? symbols->size() : 0;
  return std::to_string(count);
}

std::string pulse_text(const Json& status) {
  const Json* age = member(status, "pulse_age_s");
  if (age == nullptr) return "never";
  if (age->is_number_unsigned()) {
    auto seconds = age->get<std::uint64_t>();
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return "never";
    return std::to_string(seconds) + "s";
  }
  if (age->is_number_integer()) return std::to_string(age->get<std::int64_t>()) + "s";
  return "never";  // fractions (even 12.0), strings and everything else
}

std::string_view mark_text(const Json& status) {
  const Json* ok = member(status, "ok");
  return ok != nullptr && ok->is_boolean() && ok->get<bool>() ? kFreshMark : kStaleMark;
}

std::optional<std::string> problem_text(const Json& status) {
  const Json* problem = member(status, "problem");
  if (problem == nullptr || !problem->is_string()) return std::nullopt;
  return problem->get<std::string>();
}

}  // namespace

std::string format_equity(double value) {
  if (!std::isfinite(value)) return std::string(kNoEquity);  // JSON cannot carry these; be safe
  // The magnitude's exact decimal expansion, rounded half to even at two digits. The largest
  // double needs 309 integer digits; 400 bytes hold every case with room to spare.
  char digits[400];
  auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 2);
  if (error != std::errc()) return std::string(kNoEquity);
  std::string text = "$";
  if (value < 0.0) text += '-';  // negative zero is zero: no sign
  text.append(digits, end);
  return text;
}

PillReport build_pill_report(const std::optional<std::string>& probe_result) {
  if (!probe_result) return PillReport{std::string(kOfflineText), std::string(kOfflineProblem), false, std::nullopt};

  const Json status = parse_or_null(*probe_result);
  std::string summary = "Brisel ";
  summary += mark_text(status);
  summary += " · ";
  summary += equity_text(status);
  summary += " · ";
  summary += positions_text(status);
  summary += " position(s) · pulse ";
  summary += pulse_text(status);

  PillReport report;
  report.answered = true;
  if (const Json* kill_switch = member(status, "kill_switch"); kill_switch != nullptr && kill_switch->is_boolean()) {
    report.kill_switch = kill_switch->get<bool>();
  }
  report.problem = problem_text(status);
  if (report.problem) {
    summary += '\n';
    summary += kWarning;
    summary += ' ';
    summary += *report.problem;
  }
  report.text = std::move(summary);
  return report;
}

}  // namespace brisel
