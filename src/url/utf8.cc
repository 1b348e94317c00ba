/*
 * Repairs UTF-8 by copying the valid steps and putting a replacement character in place of the
 * others.
 */
#include "url/utf8.h"

namespace brisel::url::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void append_valid_utf8(std::string& out, std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    const Utf8Step step = next_utf8_step(input, i);
    if (step.valid) {
      out.append(input.substr(i, step.length));
    } else {
      // This can lengthen the text: a single bad byte turns into the three bytes of U+FFFD.
      out += kReplacement;
    }
    i += step.length;
  }
}

bool is_ascii(std::string_view input) {
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace brisel::url::detail
