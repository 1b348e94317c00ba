// Which navigations the window treats as requests for a new window.

#include "platform/navigation_route.h"

#include <gtest/gtest.h>

namespace brisel::platform {
namespace {

struct RouteCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  NavigationFacts facts;
  NavigationRoute route;
};

// GoogleTest finds this through the argument's namespace, so it has to stand beside RouteCase;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) {
  *out << c.name;
}

// The facts are, in order, a request for a new window, the mouse button (0 for none), Ctrl and
// Shift. Any of the flags is enough, even with button 0, and so is button 2; buttons 1 and 3 alone
// go to the filter.
const RouteCase kRouteCases[] = {
    {"plain_click", {false, 1, false, false}, NavigationRoute::filter},
    {"programmatic", {false, 0, false, false}, NavigationRoute::filter},
    {"secondary_button", {false, 3, false, false}, NavigationRoute::filter},
    {"ctrl_click", {false, 1, true, false}, NavigationRoute::new_window},
    {"shift_click", {false, 1, false, true}, NavigationRoute::new_window},
    {"ctrl_enter_on_a_link", {false, 0, true, false}, NavigationRoute::new_window},
    {"middle_click", {false, 2, false, false}, NavigationRoute::new_window},
    {"target_blank", {true, 1, false, false}, NavigationRoute::new_window},
    {"script_new_window", {true, 0, false, false}, NavigationRoute::new_window},
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, ModifierAndMiddleClicksAreNewWindowRequests) {
  EXPECT_EQ(route_navigation(GetParam().facts), GetParam().route) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Actions, RouteTest, ::testing::ValuesIn(kRouteCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace brisel::platform
