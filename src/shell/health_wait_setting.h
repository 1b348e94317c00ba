#pragma once
// The cockpit switch's wait for the agent. Tests that must see it give up without waiting a
// minute shorten it through BRISEL_HEALTH_WAIT="<attempts>x<pause in ms>"; the wait can only be
// shortened, never made longer than the built-in one.

#include <optional>
#include <string_view>

#include "cockpit/cockpit_switch.h"

namespace brisel::shell {

inline constexpr char kHealthWaitVariable[] = "BRISEL_HEALTH_WAIT";

// "<attempts>x<pause ms>", digits only, each at least 1 and at most the built-in value; anything
// else is nothing.
std::optional<cockpit::HealthWait> parse_health_wait(std::string_view text);

// The built-in wait, or the shorter one that BRISEL_HEALTH_WAIT gives.
cockpit::HealthWait health_wait_setting();

}  // namespace brisel::shell
