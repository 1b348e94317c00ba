#include "url/utf8.h"

#include <cstddef>

namespace brisel::url::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or 0 with `invalid_length` set to how many bytes
// the decoder consumes before it reports an error (the maximal subpart, at least 1).
std::size_t valid_sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_length) {
  const auto lead = static_cast<unsigned char>(s[i]);
  invalid_length = 1;
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      invalid_length = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) {
      invalid_length = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    if (static_cast<unsigned char>(input[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t invalid_length = 0;
    const std::size_t n = valid_sequence_length(input, i, invalid_length);
    if (n == 0) return i;
    i += n;
  }
  return input.size();
}

void append_valid_utf8(std::string& out, std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t invalid_length = 0;
    const std::size_t n = valid_sequence_length(input, i, invalid_length);
    if (n == 0) {
      out += kReplacement;
      i += invalid_length;
    } else {
      out.append(input.substr(i, n));
      i += n;
    }
  }
}

bool is_ascii(std::string_view input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace brisel::url::detail
