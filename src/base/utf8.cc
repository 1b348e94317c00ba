/*
 * Checks UTF-8 by stepping from one sequence to the next. The lead byte sets how many continuation
 * bytes must follow and how far the second may range, and the scan stops at the first step that is
 * not valid.
 */
#include "base/utf8.h"

namespace brisel {

Utf8Step next_utf8_step(std::string_view bytes, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4 (overlongs, surrogates,
  // values above U+10FFFF); later continuation bytes are always 80..BF.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  // C0 and C1 could only begin overlong forms, so they join stray continuation bytes and F5..FF in
  // the last branch: one bad byte.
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
    return {1, false};
  }
  // The byte that breaks a sequence is not counted, so a caller can read it again as a lead. E2 82
  // 41 fails at k = 2 and gives length 2; the next step then begins at 41.
  for (std::size_t k = 1; k <= needed; ++k) {
    if (at + k >= bytes.size()) return {k, false};
    const auto b = static_cast<unsigned char>(bytes[at + k]);
    if (b < lower || b > upper) return {k, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {needed + 1, true};
}

std::size_t first_invalid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = next_utf8_step(bytes, i);
    if (!step.valid) return i;
    i += step.length;
  }
  return bytes.size();
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  return first_invalid_utf8(bytes) == bytes.size();
}

}  // namespace brisel
