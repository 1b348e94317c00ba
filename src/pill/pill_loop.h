#pragma once
// The pill thread: opens the cockpit once, then asks the agent for its status every 30 seconds
// and shows it in the tray.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "agent/agent_paths.h"
#include "platform/platform.h"

namespace brisel {

inline constexpr std::chrono::seconds kPillPollInterval{30};

// Handed to the thread by value at set-up; the thread owns it alone.
struct PillLoopState {
  std::shared_ptr<platform::App> app;
  std::shared_ptr<platform::Tray> tray;               // the icon "pill"
  AgentPaths agent_paths;
  std::string pill_token;                             // sent with every "/pill" request, even empty
  std::shared_ptr<platform::MenuItem> health_item;    // the menu item "health"
  std::uint16_t port = 0;
};

// One poll: "/pill" with the bearer token, rendered and applied to the tray and the health item.
void poll_pill_once(const PillLoopState& state);

// The thread body: the cockpit switch, then poll_pill_once every kPillPollInterval. Never returns.
[[noreturn]] void run_pill_loop(PillLoopState state);

}  // namespace brisel
