/*
 * Feeds agent answers to build_pill_report and compares the rendered status text, and for the
 * general cases the separate problem field too. Two tables drive the parameterised suites: one
 * varies the whole body, the other only the equity number inside a fixed body, so that rounding
 * and sign are tested apart from the JSON fallbacks. The figures that JSON can't carry go straight
 * to format_equity. A last test nests arrays very deeply, at the top level and inside a member.
 * The expected texts share two prefixes, one for a fresh answer and one for a stale answer.
 */
#include "pill/pill_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brisel::pill {
namespace {

// The body has two kinds of "nothing": std::nullopt renders as offline with a problem of its own,
// while an empty string is an answer that fails to parse and renders as stale with no problem.
struct ReportCase {
  const char* name;
  std::optional<std::string> body;  // nothing: the agent did not answer
  std::string text;
  // An empty problem differs from none: "" still adds the warning line to the text, while null, a
  // number or a missing member adds nothing.
  std::optional<std::string> problem;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ReportCase& c) {
  return out << c.name;
}

// Both prefixes must stay above the tables that concatenate them, since strings at namespace scope
// are initialised in the order of their definition within a file. The fresh prefix needs "ok" to
// be the boolean true; "true" as a string, 1 or a missing member gives the stale one.
const std::string kFresh = "Brisel ● · ";
const std::string kStale = "Brisel ○ stale · ";

// Two kinds of failure are kept apart. A member of the wrong type falls back alone: equity "100"
// shows a dash, yet the line stays fresh. Text that isn't one valid JSON document, such as
// {"ok":true} followed by x, loses everything, "ok" included, and so turns stale. The pulse must
// be written as an integer that fits in 64 signed bits: 9223372036854775807 is shown, one more
// reads "never", and so do 12.0 and 1e2. The position count is just the length of the symbols
// array.
const std::vector<ReportCase> kReportCases = {
    // The documented worked examples.
    {"one_account_fresh",
     R"({"ok":true,"accounts":[{"equity":10234.5}],"symbols":["A","B","C"],"pulse_age_s":12})",
     kFresh + "$10234.50 · 3 position(s) · pulse 12s", std::nullopt},
    {"first_account_only_rounds_up",
     R"({"ok":true,"accounts":[{"equity":99.999},{"equity":500}],"symbols":[],"pulse_age_s":0})",
     kFresh + "$100.00 · 0 position(s) · pulse 0s", std::nullopt},
    {"stale_with_problem",
     R"({"ok":false,"accounts":[{"equity":-42.1}],"symbols":["X"],"pulse_age_s":340,"problem":"market data delayed"})",
     kStale + "$-42.10 · 1 position(s) · pulse 340s\n⚠ market data delayed", "market data delayed"},
    {"integer_equity_fraction_pulse",
     R"({"ok":true,"accounts":[{"equity":12000}],"pulse_age_s":7.5})",
     kFresh + "$12000.00 · 0 position(s) · pulse never", std::nullopt},
    {"not_json", "<html>hello</html>", kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"no_answer", std::nullopt, "Brisel · offline", "The brain isn't answering"},

    // Shapes that take the fallbacks.
    {"empty_body", "", kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"json_then_garbage", R"({"ok":true} x)", kStale + "— · 0 position(s) · pulse never",
     std::nullopt},
    {"two_documents", R"({"ok":true}{"ok":true})", kStale + "— · 0 position(s) · pulse never",
     std::nullopt},
    {"white_space_around", " \n\t{\"ok\":true,\"pulse_age_s\":5}\r\n ",
     kFresh + "— · 0 position(s) · pulse 5s", std::nullopt},
    {"top_level_array", R"([{"ok":true}])", kStale + "— · 0 position(s) · pulse never",
     std::nullopt},
    {"top_level_null", "null", kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"accounts_empty", R"({"ok":true,"accounts":[]})", kFresh + "— · 0 position(s) · pulse never",
     std::nullopt},
    {"accounts_object", R"({"ok":true,"accounts":{"equity":5}})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"equity_string_of_digits", R"({"ok":true,"accounts":[{"equity":"100"}]})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"first_account_not_object", R"({"ok":true,"accounts":[5,{"equity":7}]})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"equity_bool", R"({"ok":true,"accounts":[{"equity":true}]})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"symbols_object", R"({"ok":true,"symbols":{"a":1,"b":2}})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"symbols_elements_not_inspected", R"({"ok":true,"symbols":[null,{},[],1]})",
     kFresh + "— · 4 position(s) · pulse never", std::nullopt},
    {"pulse_negative", R"({"ok":true,"pulse_age_s":-3})", kFresh + "— · 0 position(s) · pulse -3s",
     std::nullopt},
    {"pulse_int64_max", R"({"ok":true,"pulse_age_s":9223372036854775807})",
     kFresh + "— · 0 position(s) · pulse 9223372036854775807s", std::nullopt},
    {"pulse_int64_min", R"({"ok":true,"pulse_age_s":-9223372036854775808})",
     kFresh + "— · 0 position(s) · pulse -9223372036854775808s", std::nullopt},
    {"pulse_past_int64", R"({"ok":true,"pulse_age_s":9223372036854775808})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"pulse_past_uint64", R"({"ok":true,"pulse_age_s":18446744073709551616})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"pulse_whole_fraction", R"({"ok":true,"pulse_age_s":12.0})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"pulse_exponent", R"({"ok":true,"pulse_age_s":1e2})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"pulse_string", R"({"ok":true,"pulse_age_s":"12"})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
    {"ok_string", R"({"ok":"true"})", kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"ok_number_one", R"({"ok":1})", kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"problem_null", R"({"ok":true,"problem":null})", kFresh + "— · 0 position(s) · pulse never",
     std::nullopt},
    {"problem_empty", R"({"ok":true,"problem":""})", kFresh + "— · 0 position(s) · pulse never\n⚠ ",
     ""},
    {"problem_number", R"({"ok":true,"problem":5})", kFresh + "— · 0 position(s) · pulse never",
     std::nullopt},
    {"problem_escapes", R"({"problem":"a\nb \u00e9 \"q\""})",
     kStale + "— · 0 position(s) · pulse never\n⚠ a\nb é \"q\"", "a\nb é \"q\""},
    {"problem_with_unknown_members", R"({"zzz":[1,2],"problem":"p","ok":true})",
     kFresh + "— · 0 position(s) · pulse never\n⚠ p", "p"},
    {"invalid_utf8_in_string", "{\"ok\":true,\"problem\":\"\xff\"}",
     kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"number_overflow_rejects_document", R"({"ok":true,"accounts":[{"equity":1e400}]})",
     kStale + "— · 0 position(s) · pulse never", std::nullopt},
    {"duplicate_member_last_wins", R"({"ok":false,"ok":true})",
     kFresh + "— · 0 position(s) · pulse never", std::nullopt},
};

class BuildPillReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(BuildPillReport, RendersTheAnswer) {
  const ReportCase& c = GetParam();
  PillReport report = build_pill_report(c.body);
  EXPECT_EQ(report.text, c.text);
  EXPECT_EQ(report.problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildPillReport, ::testing::ValuesIn(kReportCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct EquityCase {
  const char* name;
  std::string json_equity;  // as the agent writes it
  std::string rendered;
};

std::ostream& operator<<(std::ostream& out, const EquityCase& c) {
  return out << c.name;
}

// The 309 digits of the largest finite double, written as adjacent literals that the compiler
// joins. The table adds the sign and the ".00", so a formatter with a short fixed buffer or an
// exponent form would fail here.
const std::string kMaxDouble =
    "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327"
    "66878"
    "1715404589535143824642343213268894641827684675467035375169860499105765512820762454900903893289"
    "44075"
    "8685084551339423045832369032229481658085593321233482747978262041447231687381771809192998812504"
    "04026"
    "184124858368";

// Rounding works on the exact value of the double, and a true tie goes to the even digit: 0.125 is
// exact and gives 0.12, while 0.375 gives 0.38. Most decimals aren't exact, so -2.675 is no tie
// and gives -2.67. A zero loses its sign, but -0.001 keeps it and shows as $-0.00. Large integers
// first become the nearest double: 9007199254740993 lies halfway between two doubles and lands on
// 9007199254740992.
const std::vector<EquityCase> kEquityCases = {
    {"half_to_even_down", "0.125", "$0.12"},
    {"half_to_even_up", "0.375", "$0.38"},
    {"two_point_five_cents_is_not_a_tie", "0.005", "$0.01"},  // the double is just above 0.005
    {"ordinary", "1234567.891", "$1234567.89"},
    {"zero", "0", "$0.00"},
    {"zero_fraction", "0.0", "$0.00"},
    {"negative_zero_integer", "-0", "$0.00"},
    {"negative_zero_fraction", "-0.0", "$0.00"},
    {"tiny_negative_keeps_sign", "-0.001", "$-0.00"},
    {"negative_tie", "-2.675", "$-2.67"},  // the double is just below 2.675
    {"negative_exact_tie", "-0.625", "$-0.62"},
    {"smallest_subnormal", "5e-324", "$0.00"},
    {"exponent_input", "1.5e3", "$1500.00"},
    {"huge", "1e300",
     "$10000000000000000525047602552044202487044685811081591549158541155118024579889081957863713750"
     "804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302337"
     "947880900593689532349707999450811190389676408800746527427801424945792587888200568428381156694"
     "72196386865459400540160.00"},  // exact value from Python's Decimal
    {"largest_double", "1.7976931348623157e308", "$" + kMaxDouble + ".00"},
    {"largest_negative_double", "-1.7976931348623157e308", "$-" + kMaxDouble + ".00"},
    {"uint64_max_nearest_double", "18446744073709551615", "$18446744073709551616.00"},
    {"int64_min", "-9223372036854775808", "$-9223372036854775808.00"},
    {"integer_above_2_53_rounds", "9007199254740993", "$9007199254740992.00"},
    {"beyond_uint64_is_a_fraction", "100000000000000000000000", "$99999999999999991611392.00"},
};

class EquityRendering : public ::testing::TestWithParam<EquityCase> {};

TEST_P(EquityRendering, PlainDecimalTwoDigits) {
  const EquityCase& c = GetParam();
  // The number is pasted in without quotes, since a quoted one would take the dash fallback.
  // Symbols and pulse are left out, which fixes the rest of the line at "0 position(s)" and
  // "never".
  std::string body = R"({"ok":true,"accounts":[{"equity":)" + c.json_equity + "}]}";
  EXPECT_EQ(build_pill_report(body).text, kFresh + c.rendered + " · 0 position(s) · pulse never");
}

INSTANTIATE_TEST_SUITE_P(Cases, EquityRendering, ::testing::ValuesIn(kEquityCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Called directly because no document gets such a value this far: JSON has no spelling for
// infinity or NaN, and an overflowing number like 1e400 rejects the whole document.
TEST(FormatEquity, NonFiniteValuesHaveNoFigure) {
  EXPECT_EQ(format_equity(std::numeric_limits<double>::infinity()), "—");
  EXPECT_EQ(format_equity(-std::numeric_limits<double>::infinity()), "—");
  EXPECT_EQ(format_equity(std::nan("")), "—");
}

TEST(BuildPillReport, DeepNestingIsHandled) {
  // Parentheses matter here: with braces the string would be built from a list of characters
  // instead of 100000 repeats. At this depth, a parser that recursed once per level could run out
  // of stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The brackets balance, but the top level is an array and not an object, so the text is that of
  // an unusable answer.
  EXPECT_EQ(build_pill_report(deep).text, kStale + "— · 0 position(s) · pulse never");
  // The same nest is now a single element of symbols. It must parse in full, so that "ok" still
  // counts, and it adds one position however deep it goes.
  std::string body = R"({"ok":true,"symbols":[)" + deep + "]}";
  EXPECT_EQ(build_pill_report(body).text, kFresh + "— · 1 position(s) · pulse never");
}

}  // namespace
}  // namespace brisel::pill
