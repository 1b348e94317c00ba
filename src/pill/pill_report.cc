/*
 * Reads one JSON body and renders it as a short tooltip. build_pill_report parses the body once
 * and hands the same value to small helpers that each look up one field; a helper that finds its
 * field absent or of another type gives its own fallback, so one bad field leaves the others
 * intact. The mark functions work on a report that already exists: two overwrite its problem and
 * keep its text, while the one for a taken port starts the report afresh.
 */
#include "pill/pill_report.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/json_reader.h"

namespace brisel::pill {
namespace {

using Json = json::Value;

constexpr std::string_view kOfflineText = "Brisel · offline";
constexpr std::string_view kOfflineProblem = "The brain isn't answering";
constexpr std::string_view kNoEquity = "—";
constexpr std::string_view kFreshMark = "●";
constexpr std::string_view kStaleMark = "○ stale";
constexpr std::string_view kWarning = "⚠";

// One JSON document with only white space around it; anything else reads as null.
Json parse_or_null(std::string_view body) {
  std::optional<Json> parsed = json::read_document(body);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

using json::member;

std::string equity_text(const Json& status) {
  const Json* accounts = json::array_member(&status, "accounts");
  // Only the first account is shown; the equities of further accounts are not added up.
  if (accounts == nullptr || accounts->empty()) return std::string(kNoEquity);
  const Json* equity = member(accounts->front(), "equity");
  if (equity == nullptr || !equity->is_number()) return std::string(kNoEquity);
  double value = 0.0;
  // Integers are read in their own 64-bit type before the conversion, so a value above the signed
  // range does not turn negative. Beyond 2^53 the cast may round to a neighbouring double.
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
  const Json* symbols = json::array_member(&status, "symbols");
  std::size_t count = symbols != nullptr ? symbols->size() : 0;
  return std::to_string(count);
}

std::string pulse_text(const Json& status) {
  const Json* age = member(status, "pulse_age_s");
  if (age == nullptr) return "never";
  if (age->is_number_unsigned()) {
    auto seconds = age->get<std::uint64_t>();
    // Ages above 9223372036854775807 count as unreadable and are not printed.
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return "never";
    return std::to_string(seconds) + "s";
  }
  if (age->is_number_integer()) return std::to_string(age->get<std::int64_t>()) + "s";
  return "never";  // fractions (even 12.0), strings and everything else
}

std::string_view mark_text(const Json& status) {
  // A missing or non-boolean "ok" counts as false, so the mark is fresh only on an explicit true.
  return json::bool_member(&status, "ok").value_or(false) ? kFreshMark : kStaleMark;
}

std::optional<std::string> problem_text(const Json& status) {
  return json::string_member(&status, "problem");
}

}  // namespace

std::string format_equity(double value) {
  if (!std::isfinite(value)) return std::string(kNoEquity);  // JSON cannot carry these; be safe
  // The magnitude's exact decimal expansion, rounded half to even at two digits. The largest
  // double needs 309 integer digits; 400 bytes hold every case with room to spare.
  char digits[400];
  // Taking the magnitude lets the sign go after the "$" below. Ties are judged on the stored
  // double: 0.125 is exact and gives "0.12", 0.375 gives "0.38".
  auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 2);
  if (error != std::errc()) return std::string(kNoEquity);
  std::string text = "$";
  if (value < 0.0) text += '-';  // negative zero is zero: no sign
  // to_chars writes no terminating zero, so the text is taken as the range up to `end`. For -12.5
  // the result is "$-12.50".
  text.append(digits, end);
  return text;
}

PillReport build_pill_report(const std::optional<std::string>& probe_result) {
  if (!probe_result) {
    PillReport offline;
    offline.text = std::string(kOfflineText);
    offline.problem = std::string(kOfflineProblem);
    return offline;
  }

  // A body that does not parse becomes null and still counts as an answer: `answered` is set below
  // whatever the body holds. With ok true, a first equity of 1234.5, two symbols and a pulse age
  // of 3, the summary is "Brisel ● · $1234.50 · 2 position(s) · pulse 3s".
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
  // Left unset unless the field is a boolean, so a reader can tell "off" from "not told".
  if (const Json* kill_switch = member(status, "kill_switch");
      kill_switch != nullptr && kill_switch->is_boolean()) {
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

// `how` follows "The agent " directly, so it must be a verb phrase such as "exited with status 1".
void mark_agent_exited(PillReport& report, const std::string& how) {
  report.agent_exit = how;
  report.problem = "The agent " + how + ": Open cockpit starts it again";
}

}  // namespace brisel::pill

namespace brisel::pill {

void mark_agent_hung(PillReport& report) {
  report.agent_hung = true;
  report.problem = "The agent is not answering (its process still runs): Open cockpit restarts it";
}

void mark_port_taken(PillReport& report, std::uint16_t port, std::uint32_t uid) {
  // The reset drops all that an earlier answer left, such as `answered` and `kill_switch`, but
  // also flags like `restart_needed` and `removed`; a caller that wants those must set them after
  // this call.
  report = PillReport{};
  report.port_taken = "Port " + std::to_string(port) +
                      " is held by a program of another user (uid " + std::to_string(uid) +
                      "). Brisel sent it nothing.";
  report.text = "Brisel · not your agent";
  report.problem = *report.port_taken;
}

}  // namespace brisel::pill
