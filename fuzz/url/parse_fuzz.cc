// Any bytes as a URL, parsed alone or against a base: the first byte picks one of a few fixed
// bases, none (kBaseCount), or (kSplit) a base taken from the input itself up to its first 0x01
// byte. Every getter must run cleanly; a parsed URL's href is printable ASCII (spaces only where an
// opaque path keeps them), its scheme and a special URL's host are in lower case (the navigation
// filter compares them as text), and the href parses again to the same href.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

constexpr const char* kBases[] = {
    "http://user:pass@example.org:8080/foo/bar?q=1#frag",
    "file:///C:/dir/file",
    "file://server/share/x",
    "sc://host/a/b",
    "about:blank",
    "web+demo:/.//not-a-host/",
};
constexpr std::size_t kBaseCount = sizeof(kBases) / sizeof(kBases[0]);
constexpr std::size_t kSplit = kBaseCount + 1;

void touch_every_getter(const brisel::url::Url& url) {
  std::size_t total = url.href().size() + url.origin().size() + url.protocol().size() +
                      url.username().size() + url.password().size() + url.host().size() +
                      url.hostname().size() + url.port().size() + url.pathname().size() +
                      url.search().size() + url.hash().size() + url.scheme().size();
  total += url.has_host() + url.has_opaque_path() + url.is_special();
  if (total == 0) std::abort();  // every URL has at least a scheme
}

bool has_upper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

void check_serialisation(const brisel::url::Url& url) {
  for (char c : url.href()) {
    if (c < 0x20 || c > 0x7E) {
      std::fprintf(stderr, "href holds byte 0x%02x: %s\n", static_cast<unsigned char>(c),
                   url.href().c_str());
      std::abort();
    }
  }
  if (has_upper(url.scheme()) || (url.is_special() && has_upper(url.hostname()))) {
    std::fprintf(stderr, "upper case in scheme or special host: %s\n", url.href().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t choice = data[0] % (kSplit + 1);
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::optional<brisel::url::Url> base;
  if (choice < kBaseCount) {
    base = brisel::url::parse(kBases[choice]);
    if (!base) std::abort();
  } else if (choice == kSplit) {
    const std::size_t cut = input.find('\x01');
    if (cut != std::string_view::npos) {
      base = brisel::url::parse(input.substr(0, cut));
      input.remove_prefix(cut + 1);
    }
  }

  const std::optional<brisel::url::Url> url = brisel::url::parse(input, base ? &*base : nullptr);
  if (!url) return 0;
  touch_every_getter(*url);
  check_serialisation(*url);

  const std::string href = url->href();
  const std::optional<brisel::url::Url> again = brisel::url::parse(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "href does not parse back to itself: %s -> %s\n", href.c_str(),
                 again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  return 0;
}
