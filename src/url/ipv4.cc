/*
 * Recognises domains that count as IPv4 addresses and converts between their text and a 32-bit
 * value. ends_in_a_number() decides by the last label alone, so a domain it accepts can still fail
 * in parse_ipv4(), which checks each part. Both read numbers through parse_ipv4_number(), and
 * serialize_ipv4() writes four decimal bytes.
 */
#include "url/ipv4.h"

#include <cstddef>

#include "url/ascii.h"

namespace brisel::url::detail {
namespace {

// Large enough to tell "too big" without overflow: any value above 2^32 saturates here.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

bool is_radix_digit(char c, int radix) {
  switch (radix) {
    case 8:
      return c >= '0' && c <= '7';
    case 10:
      return is_ascii_digit(c);
    default:
      return is_ascii_hex_digit(c);
  }
}

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves no digits and reads as 0. A lone "0" is too short for the octal branch and
  // reads as decimal 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    // The prefix has fixed the radix by now: "010" is 8, while "08" fails because 8 is no octal
    // digit.
    if (!is_radix_digit(c, radix)) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
    // Capping at each step keeps the next multiplication, by 16 at most, within 64 bits however
    // long the input is.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Up to kMaxParts dot-separated parts of `input`; nullopt when there are more.
constexpr std::size_t kMaxParts = 5;  // four numbers and an empty part after a trailing dot
struct Parts {
  std::string_view items[kMaxParts];
  std::size_t count = 0;
};

std::optional<Parts> split_on_dots(std::string_view input) {
  Parts parts;
  std::size_t start = 0;
  for (;;) {
    if (parts.count == kMaxParts) return std::nullopt;
    const std::size_t dot = input.find('.', start);
    parts.items[parts.count++] =
        input.substr(start, dot == std::string_view::npos ? input.npos : dot - start);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // Only a 0x form can still succeed here; an empty label gives false.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::optional<Parts> parts = split_on_dots(input);
  if (!parts) return std::nullopt;
  // One trailing dot is allowed, so "1.2.3.4." has four numbers. An empty part anywhere else fails
  // in parse_ipv4_number().
  if (parts->items[parts->count - 1].empty() && parts->count > 1) --parts->count;
  if (parts->count > 4) return std::nullopt;
  std::uint64_t numbers[4] = {};
  for (std::size_t i = 0; i < parts->count; ++i) {
    const auto number = parse_ipv4_number(parts->items[i]);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  const std::size_t count = parts->count;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number may fill all the bytes the earlier ones leave. With two parts it must be below
  // 2^24, so "127.1" passes and gives 127.0.0.1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

}  // namespace brisel::url::detail
