/*
 * Parsing cuts the text from the right: build metadata first, then the pre-release, then the three
 * core numbers, and any invalid piece rejects the whole text. Pre-release identifiers are kept as
 * strings, so their numbers may be longer than 64 bits. Comparison relies on the parser having
 * refused leading zeros and empty identifiers; a SemVer filled in by hand must keep those rules
 * too.
 */
#include "update/semver.h"

#include <algorithm>

namespace brisel::update {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part, which
// lets callers detect missing identifiers. The parts point into `text`'s storage.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// A numeric identifier: digits, no leading zero unless it is "0", and fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a further digit 5
    // still fits and gives UINT64_MAX; a 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The flag is set for pre-releases and clear for build metadata, so "007" is refused in the first
// and accepted in the second.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  for (std::string_view id : split(text, '.')) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0')
      return false;
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_numeric = all_digits(a);
  bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer number is the larger one; no overflow for long digit runs.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // Cut off before the dash is looked for, because build metadata may contain dashes: "1.0.0+a-b"
  // has no pre-release.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to identifiers, so "1.0.0-rc-1.2" gives
  // "rc-1" and "2".
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    for (std::string_view id : split(pre, '.')) version.pre_release.emplace_back(id);
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release outranks any pre-release of the same core version.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // Reached when all shared identifiers are equal: "alpha" ranks below "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

// Equal precedence is not newer, so "1.2.0+b" does not replace "1.2.0+a".
bool is_newer(const SemVer& offered, const SemVer& running) {
  return compare_precedence(offered, running) == std::strong_ordering::greater;
}

}  // namespace brisel::update
