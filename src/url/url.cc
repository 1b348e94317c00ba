/*
 * Builds a Url from text and serialises its stored parts. parse() has parse_url_record() fill the
 * record of a Url made in place, and the getters then assemble strings from that record. Only
 * origin() parses again, for the URL inside a blob URL's path.
 */
#include "url/url.h"

#include "url/basic_parser.h"

namespace brisel::url {

std::optional<Url> parse(std::string_view input, const Url* base) {
  std::optional<Url> url(std::in_place, Url::Key());
  if (!detail::parse_url_record(input, base != nullptr ? &base->record_ : nullptr, url->record_)) {
    // The partly filled record is destroyed with url here, so callers never see it.
    return std::nullopt;
  }
  return url;
}

std::string Url::href() const {
  const detail::UrlRecord& r = record_;
  std::string out;
  // The 16 covers the separators and the port: ':', "//", ':', '@', ':', five digits, '?' and '#'
  // come to 13 characters at most.
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() +
              (r.host ? r.host->size() : 0) + r.path.size() + (r.query ? r.query->size() : 0) +
              (r.fragment ? r.fragment->size() : 0) + 16);
  out += r.scheme;
  out += ':';
  if (r.host) {
    out += "//";
    // A password without a username still needs the '@' and is written as ":pw@".
    if (!r.username.empty() || !r.password.empty()) {
      out += r.username;
      if (!r.password.empty()) {
        out += ':';
        out += r.password;
      }
      out += '@';
    }
    out += *r.host;
    if (r.port) {
      out += ':';
      out += std::to_string(*r.port);
    }
  } else if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') {
    // Without "/." a path whose first segment is empty would read back as a host.
    out += "/.";
  }
  out += r.path;
  // Tests presence, not content: an empty query still writes '?', although search() returns "" for
  // it. The fragment and hash() differ in the same way.
  if (r.query) {
    out += '?';
    out += *r.query;
  }
  if (r.fragment) {
    out += '#';
    out += *r.fragment;
  }
  return out;
}

std::string Url::origin() const {
  const detail::UrlRecord& r = record_;
  if (r.scheme == "blob") {
    // The origin of the URL in a blob URL's path, when that is an http(s) URL.
    const auto inner = parse(pathname());
    // Only http and https inner URLs get through, so the nested origin() call cannot enter the
    // blob branch again.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (r.scheme == "http" || r.scheme == "https" || r.scheme == "ws" || r.scheme == "wss" ||
      r.scheme == "ftp") {
    return protocol() + "//" + host();
  }
  return "null";
}

std::string Url::protocol() const {
  return record_.scheme + ":";
}

std::string Url::username() const {
  return record_.username;
}

std::string Url::password() const {
  return record_.password;
}

std::string Url::host() const {
  if (!record_.host) return {};
  if (!record_.port) return *record_.host;
  return *record_.host + ":" + std::to_string(*record_.port);
}

std::string Url::hostname() const {
  // No host and an empty host both give "" here; has_host() tells them apart.
  return record_.host.value_or(std::string());
}

std::string Url::port() const {
  return record_.port ? std::to_string(*record_.port) : std::string();
}

std::string Url::pathname() const {
  return record_.path;
}

std::string Url::search() const {
  if (!record_.query || record_.query->empty()) return {};
  return "?" + *record_.query;
}

std::string Url::hash() const {
  if (!record_.fragment || record_.fragment->empty()) return {};
  return "#" + *record_.fragment;
}

std::string_view Url::scheme() const {
  // This is a view into record_, so it must not outlive this Url.
  return record_.scheme;
}

bool Url::has_host() const {
  return record_.host.has_value();
}

bool Url::has_opaque_path() const {
  return record_.opaque_path;
}

bool Url::is_special() const {
  return record_.special;
}

}  // namespace brisel::url
