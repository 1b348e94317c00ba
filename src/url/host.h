#pragma once
// The host parser: "[...]" as IPv6, otherwise an opaque host for non-special URLs, or a domain
// (percent-decoded, domain to ASCII) that becomes IPv4 when it ends in a number.

#include <optional>
#include <string>
#include <string_view>

namespace brisel::url::detail {

// Returns the host's serialisation (IPv6 in brackets), or nullopt on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace brisel::url::detail
