/*
 * Writes bytes as %XX where a chosen set asks for it, and turns %XX back into bytes. The sets are
 * 256-entry tables built at compile time, and table() finds the one for an EncodeSet on behalf of
 * both encoders. '%' is in none of them, so escapes already in the text are not encoded twice.
 */
#include "url/percent_encoding.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "url/ascii.h"
#include "url/byte_set.h"

namespace brisel::url::detail {
namespace {

constexpr ByteSet c0_control_set() {
  ByteSet set{};
  for (std::size_t b = 0; b < 256; ++b) set[b] = b < 0x20 || b > 0x7E;
  return set;
}

constexpr ByteSet kC0Control = c0_control_set();
// Built on kC0Control and not on kQuery, because '#' stays plain in a fragment while '`' is
// encoded.
constexpr ByteSet kFragment = with_bytes(kC0Control, " \"<>`");
constexpr ByteSet kQuery = with_bytes(kC0Control, " \"#<>");
constexpr ByteSet kSpecialQuery = with_bytes(kQuery, "'");
constexpr ByteSet kPath = with_bytes(kQuery, "?^`{}");
constexpr ByteSet kUserinfo = with_bytes(kPath, "/:;=@[\\]|");

constexpr const ByteSet& table(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control:
      return kC0Control;
    case EncodeSet::fragment:
      return kFragment;
    case EncodeSet::query:
      return kQuery;
    case EncodeSet::special_query:
      return kSpecialQuery;
    case EncodeSet::path:
      return kPath;
    case EncodeSet::userinfo:
      return kUserinfo;
  }
  return kC0Control;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void append_percent_encoded(std::string& out, char byte, EncodeSet set) {
  const auto b = static_cast<unsigned char>(byte);
  if (!table(set)[b]) {
    out += byte;
    return;
  }
  out += '%';
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0xF];
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  const ByteSet& encode = table(set);
  // Bytes that need no encoding are copied a run at a time: for "a b" the runs are "a" and "b",
  // with %20 written between them.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!encode[b]) continue;
    out.append(bytes.substr(run_start, i - run_start));
    out += '%';
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
    run_start = i + 1;
  }
  out.append(bytes.substr(run_start));
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Decoding is a single pass: "%2541" becomes "%41" and is not decoded again. A '%' with fewer
    // than two characters after it is copied as it is.
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace brisel::url::detail
