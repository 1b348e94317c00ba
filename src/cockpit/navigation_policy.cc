/*
 * Sorts addresses into those the window loads, those handed to the system and those dropped. The
 * callbacks from navigation_handlers parse the reported text, choose an opener by who made the
 * request, and pass both to filter_navigation or handle_new_window. Both of these end in
 * open_externally for what the window does not load. An empty opener changes only whether a link
 * opens, not the answer given to the window.
 */
#include "cockpit/navigation_policy.h"

namespace brisel::cockpit {

bool is_agent_page(const url::Url& address) {
  const std::string_view scheme = address.scheme();
  if (scheme != "http" && scheme != "https") return false;
  const std::string host = address.hostname();
  return host == "127.0.0.1" || host == "localhost";
}

bool is_cockpit_address(const url::Url& address, std::uint16_t port) {
  const std::string host = address.hostname();
  if (address.scheme() != "http" || (host != "127.0.0.1" && host != "localhost")) return false;
  const std::string given = address.port();
  return given.empty() ? port == 80 : given == std::to_string(port);
}

bool filter_navigation(const url::Url& address, const BuiltInPages& pages, const LinkOpener& open) {
  const std::string_view scheme = address.scheme();
  if (scheme == "data" || scheme == "blob" || scheme == "about") return true;
  if (scheme == pages.scheme && address.hostname() == pages.host) return true;
  // Must come before open_externally, which would send the agent's own http pages to the system's
  // handler.
  if (is_agent_page(address)) return true;
  open_externally(address, open);
  return false;
}

void open_externally(const url::Url& address, const LinkOpener& open) {
  const std::string_view scheme = address.scheme();
  if (scheme == "http" || scheme == "https" || scheme == "mailto") {
    // Calling an empty std::function throws, and opener_for returns one for loads the user did not
    // make.
    if (open) open(address.href());
  }
}

bool handle_new_window(const url::Url& address, const LinkOpener& open) {
  open_externally(address, open);
  return false;
}

namespace {

// Only what the user asked for leaves the window: a page's own loads (subframes, redirects,
// script) are refused silently, so a page can never launch the browser by itself.
LinkOpener opener_for(const std::shared_ptr<platform::App>& app, bool user_made) {
  if (!user_made) return nullptr;
  return [app](const std::string& href) { app->open_external(href); };
}

}  // namespace

platform::NavigationHandlers navigation_handlers(const std::shared_ptr<platform::App>& app) {
  platform::NavigationHandlers handlers;
  handlers.allow_navigation = [app](const std::string& text, bool user_made) {
    auto address = url::parse(text);
    if (!address) return false;
    const BuiltInPages pages{app->asset_scheme(), app->asset_host()};
    return filter_navigation(*address, pages, opener_for(app, user_made));
  };
  handlers.new_window_requested = [app](const std::string& text, bool user_made) {
    auto address = url::parse(text);
    if (!address) return;
    handle_new_window(*address, opener_for(app, user_made));
  };
  return handlers;
}

}  // namespace brisel::cockpit
