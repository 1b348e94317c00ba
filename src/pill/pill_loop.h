#pragma once
// The pill thread: opens the cockpit once, then asks the agent for its status every 30 seconds
// and shows it in the tray. A request to poll now (after a kill or re-arm from the menu) adds one
// poll at once without moving the 30-second cadence; the owner's stop signal ends the thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "agent/agent_paths.h"
#include "base/stop_wait.h"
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

// The cadence: `poll` at once, then again `interval` after each regular poll has ended. A
// notification of `poll_now` adds one poll at once and keeps the next regular poll where it was;
// one made before the first poll adds nothing.
// Returns when `stop` is requested (at once, also in the middle of a wait).
void run_poll_cadence(const std::stop_token& stop, WakeSignal& poll_now, std::chrono::steady_clock::duration interval,
                      const std::function<void()>& poll);

// The thread body: the cockpit switch, then poll_pill_once on the cadence above with
// kPillPollInterval, until `stop` is requested.
void run_pill_loop(PillLoopState state, const std::stop_token& stop, WakeSignal& poll_now);

}  // namespace brisel
