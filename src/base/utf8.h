#pragma once
// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above U+10FFFF, no
// truncated sequence. One decoder serves both the check and the URL parser's replacement decoding.

#include <cstddef>
#include <string_view>

namespace brisel {

// One step of decoding at a position: a well-formed sequence of `length` bytes (`valid`), or an
// ill-formed one whose maximal subpart (the bytes a decoder consumes before it reports the error,
// at least one) is `length` bytes long.
struct Utf8Step {
  std::size_t length = 1;
  bool valid = true;
};

// The step at `at`, which must be a position inside `bytes`.
Utf8Step next_utf8_step(std::string_view bytes, std::size_t at) noexcept;

// The position of the first byte that is not part of a well-formed sequence, or bytes.size().
std::size_t first_invalid_utf8(std::string_view bytes) noexcept;

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace brisel
