#include "url/input_cleanup.h"

#include <algorithm>

#include "url/utf8.h"

namespace brisel::url::detail {
namespace {

constexpr bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string_view clean_input(std::string_view input, std::string& storage) {
  // Trimming bytes before decoding is safe: the decoder never folds an ASCII byte into a
  // replacement. Removing tabs is not (they split invalid sequences), so it comes after.
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);

  const bool valid = first_invalid_utf8(input) == input.size();
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline |= is_tab_or_newline(c);
  if (valid && !has_tab_or_newline) return input;

  if (valid) {
    storage.assign(input);
  } else {
    storage.clear();
    storage.reserve(input.size() + 8);
    append_valid_utf8(storage, input);
  }
  if (has_tab_or_newline) {
    storage.erase(std::remove_if(storage.begin(), storage.end(), is_tab_or_newline), storage.end());
  }
  return storage;
}

}  // namespace brisel::url::detail
