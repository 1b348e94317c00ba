// The window's navigation policy over the addresses a page or the shell can ask for, hostile ones
// included: what may load in the window, and what is handed to the default handler instead.

#include "cockpit/navigation_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_window.h"

namespace brisel::cockpit {
namespace {

struct NavigationCase {
  const char* address;                // as the engine reports it
  bool loads;                         // the window may load it
  std::optional<const char*> opened;  // what goes to the default handler, if anything
};

const NavigationCase kNavigationCases[] = {
    // Loopback host names: any port, path, query, fragment.
    {"http://127.0.0.1:8754/", true, std::nullopt},
    {"http://127.0.0.1:1/any/path?q=1#f", true, std::nullopt},
    {"http://localhost/some/path", true, std::nullopt},
    {"https://localhost:9443/", true, std::nullopt},
    {"http://127.0.0.1:8754/login?ticket=abc", true, std::nullopt},
    // Scheme and host in capitals are parsed to lower case.
    {"HTTP://LOCALHOST:8754/X", true, std::nullopt},
    {"HTTPS://127.0.0.1/", true, std::nullopt},
    // IPv4 shorthands that the URL Standard turns into 127.0.0.1, and a percent-encoded name.
    {"http://127.1/", true, std::nullopt},
    {"http://0x7f000001/", true, std::nullopt},
    {"http://2130706433/", true, std::nullopt},
    {"http://0177.0.0.1/", true, std::nullopt},
    {"http://%6c%6fcalhost/", true, std::nullopt},
    // Credentials before the host: the host decides.
    {"http://evil.example@127.0.0.1:8754/", true, std::nullopt},
    {"http://localhost@evil.example/", false, "http://localhost@evil.example/"},
    {"http://user:pw@localhost.evil.example/", false, "http://user:pw@localhost.evil.example/"},
    // Host names that only begin like a loopback name, other addresses.
    {"http://localhost.evil.example/", false, "http://localhost.evil.example/"},
    {"http://127.0.0.1.evil.example/", false, "http://127.0.0.1.evil.example/"},
    {"http://localhost./", false, "http://localhost./"},
    {"http://127.0.0.2/", false, "http://127.0.0.2/"},
    {"http://0.0.0.0:8754/", false, "http://0.0.0.0:8754/"},
    {"http://192.168.1.10/", false, "http://192.168.1.10/"},
    {"http://[::1]:8754/", false, "http://[::1]:8754/"},
    {"http://[::ffff:127.0.0.1]/", false, "http://[::ffff:7f00:1]/"},
    {"https://example.com/a?b#c", false, "https://example.com/a?b#c"},
    {"HTTPS://EXAMPLE.COM/", false, "https://example.com/"},
    {"mailto:someone@example.com", false, "mailto:someone@example.com"},
    // Schemes that are refused and open nothing.
    {"file:///etc/passwd", false, std::nullopt},
    {"ftp://example.com/file", false, std::nullopt},
    {"javascript:alert(1)", false, std::nullopt},
    {"tel:+15551234", false, std::nullopt},
    {"ws://127.0.0.1:8754/", false, std::nullopt},
    // Pages that load in the window whatever their content.
    {"about:blank", true, std::nullopt},
    {"data:text/html,<p>hi</p>", true, std::nullopt},
    {"blob:http://127.0.0.1:8754/8c0b6f3e-1d1e-4bb0-9b32-5a0c4d8b1f00", true, std::nullopt},
    {"blob:https://evil.example/1", true, std::nullopt},
    // The built-in pages: our own scheme, on our own host only.
    {"brisel://app/index.html", true, std::nullopt},
    {"brisel://app/other.html", true, std::nullopt},
    {"BRISEL://app/index.html", true, std::nullopt},
    {"brisel://APP/index.html", false, std::nullopt},  // an opaque host keeps its case
    {"brisel://evil.example/index.html", false, std::nullopt},
    // Not an address at all.
    {"", false, std::nullopt},
    {"not a url", false, std::nullopt},
    {"http://", false, std::nullopt},
};

void PrintTo(const NavigationCase& c, std::ostream* os) {
  *os << '"' << c.address << '"';
}

class NavigationPolicyTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationPolicyTest, LoadsOnlyLocalContentAndOpensTheRestOutsideOnlyForTheUser) {
  const NavigationCase& c = GetParam();
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  const platform::NavigationHandlers handlers = navigation_handlers(app);

  // A page's own load (a subframe, a redirect, script) is decided the same way but opens nothing.
  EXPECT_EQ(handlers.allow_navigation(c.address, /*user_made=*/false), c.loads) << c.address;
  EXPECT_EQ(app->opened(), std::vector<std::string>{}) << c.address;

  // The user's click or key: what the window refuses goes to the default handler.
  EXPECT_EQ(handlers.allow_navigation(c.address, /*user_made=*/true), c.loads) << c.address;
  std::vector<std::string> expected;
  if (c.opened) expected.emplace_back(*c.opened);
  EXPECT_EQ(app->opened(), expected) << c.address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, NavigationPolicyTest, ::testing::ValuesIn(kNavigationCases));

// The one decision of "the agent's own page", shared by the window's policy and the tray's "open".
TEST(IsAgentPage, OnlyHttpAndHttpsOnTheLoopbackHostNames) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8754/", true},
      {"https://localhost:9443/x?y#z", true},
      {"HTTP://LOCALHOST/", true},
      {"http://127.1/", true},
      {"http://evil.example@127.0.0.1/", true},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.2/", false},
      {"http://[::1]/", false},
      {"ws://127.0.0.1:8754/", false},
      {"file:///etc/passwd", false},
      {"blob:http://127.0.0.1:8754/1", false},
      {"data:text/html,x", false},
      {"about:blank", false},
      {"brisel://app/index.html", false},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<url::Url> address = url::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(is_agent_page(*address), expected) << text;
  }
}

struct NewWindowCase {
  const char* address;
  std::optional<const char*> opened;
};

const NewWindowCase kNewWindowCases[] = {
    // Loopback addresses too go to the default browser: no second window, ever.
    {"http://127.0.0.1:8754/report", "http://127.0.0.1:8754/report"},
    {"http://localhost/", "http://localhost/"},
    {"https://example.com/", "https://example.com/"},
    {"http://localhost.evil.example/", "http://localhost.evil.example/"},
    {"mailto:desk@example.com", "mailto:desk@example.com"},
    {"file:///etc/passwd", std::nullopt},
    {"javascript:alert(1)", std::nullopt},
    {"about:blank", std::nullopt},
    {"data:text/html,x", std::nullopt},
    {"brisel://app/index.html", std::nullopt},
    {"", std::nullopt},
};

void PrintTo(const NewWindowCase& c, std::ostream* os) {
  *os << '"' << c.address << '"';
}

class NewWindowTest : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindowTest, OpensHttpHttpsMailtoOutsideOnlyForAClick) {
  const NewWindowCase& c = GetParam();
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  const platform::NavigationHandlers handlers = navigation_handlers(app);
  // Asked for by script without a click: refused silently.
  handlers.new_window_requested(c.address, /*user_made=*/false);
  EXPECT_EQ(app->opened(), std::vector<std::string>{}) << c.address;

  handlers.new_window_requested(c.address, /*user_made=*/true);
  std::vector<std::string> expected;
  if (c.opened) expected.emplace_back(*c.opened);
  EXPECT_EQ(app->opened(), expected) << c.address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, NewWindowTest, ::testing::ValuesIn(kNewWindowCases));

TEST(HandleNewWindow, AlwaysRefuses) {
  for (const char* text : {"http://127.0.0.1:8754/", "https://example.com/", "about:blank"}) {
    auto address = url::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_FALSE(handle_new_window(*address, [](const std::string&) {})) << text;
  }
}

TEST(FilterNavigation, TheBuiltInPagesAreThoseTheShellNames) {
  // A shell that served its pages under another scheme and host: exactly those are allowed.
  const BuiltInPages pages{"app-asset", "local"};
  std::vector<std::string> opened;
  const LinkOpener record = [&opened](const std::string& href) { opened.push_back(href); };
  EXPECT_TRUE(filter_navigation(*url::parse("app-asset://local/index.html"), pages, record));
  EXPECT_FALSE(filter_navigation(*url::parse("brisel://app/index.html"), pages, record));
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace brisel::cockpit
