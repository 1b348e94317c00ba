#pragma once
// Domain to ASCII (not strict): UTS #46 ToASCII through ICU with CheckHyphens off, CheckBidi and
// CheckJoiners on, UseSTD3ASCIIRules off, non-transitional processing and no DNS length check;
// then the refusal of an empty result or a forbidden domain code point.

#include <optional>
#include <string>
#include <string_view>

namespace brisel::url::detail {

// `domain` is valid UTF-8. Returns the ASCII domain in lower case, or nullopt on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

}  // namespace brisel::url::detail
