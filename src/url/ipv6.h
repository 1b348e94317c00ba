#pragma once
// IPv6 hosts: the URL Standard's IPv6 parser (with "::" compression and an embedded IPv4 tail)
// and its serialiser (lower-case hex, the first longest run of two or more zero pieces as "::").

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// `input` is the text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// Without brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace brisel::url::detail
