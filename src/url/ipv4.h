#pragma once
// IPv4 hosts: the URL Standard's lenient IPv4 parser (decimal, octal with a leading 0, hex with
// 0x, one to four parts, the last filling the remaining bytes) and the dotted-decimal serialiser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::url::detail {

// True when the last non-empty dot-separated label is all digits or a valid IPv4 number, which
// makes the host parser treat the whole domain as an IPv4 address.
bool ends_in_a_number(std::string_view domain);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

}  // namespace brisel::url::detail
