// Semantic version parsing and precedence: a parsed version compares equal to itself, and the
// order of two versions is antisymmetric.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t split = text.find('\n');
  auto a = brisel::update::parse_semver(text.substr(0, split));
  if (!a) return 0;
  if (brisel::update::compare_precedence(*a, *a) != 0) __builtin_trap();
  if (split == std::string_view::npos) return 0;
  auto b = brisel::update::parse_semver(text.substr(split + 1));
  if (!b) return 0;
  if (brisel::update::is_newer(*a, *b) && brisel::update::is_newer(*b, *a)) __builtin_trap();
  return 0;
}
