#pragma once
// What the window may load, and what opens in the system's default handler instead. The decisions
// take values and return values; opening a link is an injected function, so they run without a
// toolkit.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "url/url.h"

namespace brisel::cockpit {

// Opens a complete address with the system's default handler; a failure is ignored.
using LinkOpener = std::function<void(const std::string& href)>;

// The scheme and host under which the shell serves its built-in pages.
struct BuiltInPages {
  std::string scheme;
  std::string host;
};

// True for the agent's own pages: http or https on the host names 127.0.0.1 and localhost (any
// port, path, query, fragment).
bool is_agent_page(const url::Url& address);

// True for an address the cockpit may open at: http on 127.0.0.1 or localhost at exactly `port`.
// Never a data:, blob: or about: address, which the window allows for its built-in pages.
bool is_cockpit_address(const url::Url& address, std::uint16_t port);

// True when the window may load `address`: data:, blob:, about:, the built-in pages, and the
// agent's pages (is_agent_page). Otherwise the address goes to open_externally and the answer is
// false.
bool filter_navigation(const url::Url& address, const BuiltInPages& pages, const LinkOpener& open);

// Hands http, https and mailto addresses, as their complete text, to `open`; does nothing for
// any other scheme.
void open_externally(const url::Url& address, const LinkOpener& open);

// A page asks for a new window: the address goes to open_externally (loopback addresses too) and
// the answer is always false: no window or web view is created.
bool handle_new_window(const url::Url& address, const LinkOpener& open);

// The window's two handlers, wired to the application: addresses as the engine reports them are
// parsed first (one that does not parse is refused and opens nothing), and links open through
// the application's link-opening service, but only for what the user made (a click or a key):
// any other refused load opens nothing. Each handler holds its own copy of the handle.
platform::NavigationHandlers navigation_handlers(const std::shared_ptr<platform::App>& app);

}  // namespace brisel::cockpit
