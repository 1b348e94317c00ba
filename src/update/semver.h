#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // build metadata; ignored for precedence
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as the grammar of semver.org 2.0.0 says:
// no leading "v", no leading zeros in numbers, no empty identifiers. Anything else: nothing.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: build metadata ignored; a pre-release ranks below its release; pre-release
// identifiers compare numerically when both are numeric, numeric below alphanumeric, otherwise
// by ASCII order; a longer list wins when all shared identifiers are equal.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// True when `offered` has higher precedence than `running`.
bool is_newer(const SemVer& offered, const SemVer& running);

}  // namespace brisel::update
