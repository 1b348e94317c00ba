#pragma once
// A URL parsed by the WHATWG URL Standard's basic URL parser, with the getters of its URL API.
// Parsing never throws: failure is an empty optional.

#include <optional>
#include <string>
#include <string_view>

#include "url/url_record.h"

namespace brisel::url {

class Url {
 public:
  // The URL API's getters, serialised exactly as the URL Standard's API does:
  std::string href() const;      // whole serialisation
  std::string origin() const;    // "null" for opaque origins
  std::string protocol() const;  // scheme + ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // host[:port]
  std::string hostname() const;
  std::string port() const;  // "" when default or none
  std::string pathname() const;
  std::string search() const;       // "" or "?..."
  std::string hash() const;         // "" or "#..."
  std::string_view scheme() const;  // lower-case, without ':'
  bool has_host() const;            // host is non-null
  bool has_opaque_path() const;
  bool is_special() const;

  // Only parse() can name the key, so only it can make a Url (in place, without a copy).
  class Key {
    friend std::optional<Url> parse(std::string_view input, const Url* base);
    Key() = default;
  };
  explicit Url(Key /*key*/) {}

 private:
  friend std::optional<Url> parse(std::string_view input, const Url* base);

  detail::UrlRecord record_;
};

// Parses `input` (UTF-8; invalid bytes read as U+FFFD) against `base` when given.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace brisel::url
