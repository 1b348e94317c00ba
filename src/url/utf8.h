#pragma once
// UTF-8 decoding as the Encoding Standard does it: each maximal invalid subsequence becomes
// U+FFFD. The result is valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::url::detail {

// Returns the position of the first byte that is not part of a valid UTF-8 sequence, or
// input.size() when all of `input` is valid.
std::size_t first_invalid_utf8(std::string_view input);

// Appends `input` to `out` with every invalid sequence replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view input);

bool is_ascii(std::string_view input);

}  // namespace brisel::url::detail
