// The agent's link output and any address a page asks for, through the same path as in the
// window: the "login" reader, the URL parser and the navigation policy.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cockpit/cockpit_switch.h"
#include "cockpit/navigation_policy.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const brisel::cockpit::BuiltInPages pages{"brisel", "app"};
  std::size_t opened = 0;
  const brisel::cockpit::LinkOpener open = [&opened](const std::string& href) {
    opened += href.size();
  };

  for (const std::string& text :
       {std::string(input), brisel::cockpit::cockpit_login(input).value_or(std::string())}) {
    if (auto address = brisel::url::parse(text)) {
      const bool allowed = brisel::cockpit::filter_navigation(*address, pages, open);
      brisel::cockpit::handle_new_window(*address, open);
      // An address that loads is loopback, built-in or inert: it never opens anything.
      if (allowed && opened != 0 && address->scheme() != "http" && address->scheme() != "https") {
        __builtin_trap();
      }
      // Only the two loopback host names load over http(s).
      if (allowed && (address->scheme() == "http" || address->scheme() == "https") &&
          address->hostname() != "127.0.0.1" && address->hostname() != "localhost") {
        __builtin_trap();
      }
      opened = 0;
    }
  }
  return 0;
}
