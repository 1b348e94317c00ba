/*
 * Classifies and converts ASCII characters by plain range comparisons, whatever the locale; the
 * tests take an int, so the URL parser's end marker, -1, falls in no class.
 */
#pragma once
// ASCII character classes as the URL Standard names them.

namespace brisel::url::detail {

constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_upper(int c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_ascii_alpha(int c) {
  return is_ascii_upper(c) || (c >= 'a' && c <= 'z');
}
constexpr bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked for a hex digit first; 'b' gives 98 - 97 + 10 = 11.
constexpr int hex_value(int c) {
  return is_ascii_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
constexpr char to_ascii_lower(char c) {
  return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace brisel::url::detail
