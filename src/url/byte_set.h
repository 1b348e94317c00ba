#pragma once
// A set of byte values, built at compile time, for one-lookup membership tests in hot loops.

#include <array>
#include <string_view>

namespace brisel::url::detail {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet with_bytes(ByteSet set, std::string_view bytes) {
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr ByteSet byte_set(std::string_view bytes) {
  return with_bytes(ByteSet{}, bytes);
}

constexpr bool contains(const ByteSet& set, char c) {
  return set[static_cast<unsigned char>(c)];
}

}  // namespace brisel::url::detail
