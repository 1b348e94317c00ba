#pragma once
// Percent-encode sets, UTF-8 percent-encoding and percent-decoding.
// Input is UTF-8, so every byte of a non-ASCII code point is encoded: each set holds all code
// points above U+007E.

#include <string>
#include <string_view>

namespace brisel::url::detail {

enum class EncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
};

// Appends `bytes` to `out`, each byte of `set` written as %XX (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
void append_percent_encoded(std::string& out, char byte, EncodeSet set);

// Replaces each %XX (two hex digits) by its byte; other bytes, stray '%' included, stay.
std::string percent_decode(std::string_view input);

}  // namespace brisel::url::detail
