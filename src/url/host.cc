/*
 * Turns the host text of a URL into its serialised form, trying bracketed IPv6 first, then the
 * opaque form, and only then a domain, whose ASCII form may turn out to be an IPv4 address.
 */
#include "url/host.h"

#include "url/idna.h"
#include "url/ipv4.h"
#include "url/ipv6.h"
#include "url/percent_encoding.h"
#include "url/utf8.h"

namespace brisel::url::detail {
namespace {

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  std::string out;
  out.reserve(input.size());
  // '%' is neither refused above nor in this set, so escapes already in the host stay as written.
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);

  std::optional<std::string> ascii_domain;
  if (input.find('%') == std::string_view::npos && first_invalid_utf8(input) == input.size()) {
    // Nothing to decode.
    ascii_domain = domain_to_ascii(input);
  } else {
    const std::string decoded = percent_decode(input);
    std::string domain;
    domain.reserve(decoded.size());
    append_valid_utf8(domain, decoded);
    ascii_domain = domain_to_ascii(domain);
  }
  if (!ascii_domain) return std::nullopt;
  // Tested on the ASCII form, since decoding can bring out digits: "%31.2" becomes "1.2" and then
  // 1.0.0.2. A failed IPv4 parse refuses the host; it does not fall back to a domain.
  if (ends_in_a_number(*ascii_domain)) {
    const auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace brisel::url::detail
