#pragma once
// The pill thread: opens the cockpit, then asks the agent for its status every 30 seconds, shows
// it in the tray and reports its transitions; runs the cockpit switch again on request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_paths.h"
#include "agent/daemon.h"
#include "cockpit/cockpit_switch.h"
#include "pill/pill_changes.h"
#include "pill/pill_wake.h"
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
  cockpit::HealthWait health_wait;                    // the cockpit switch's wait for the agent
  std::shared_ptr<Daemon> daemon;                     // the daemon this process started, if any
  std::shared_ptr<PillWake> wake;                     // requests from other threads (may be null)
  // Told of the transitions each poll finds (on the pill thread); may be empty.
  std::function<void(const std::vector<PillEvent>&)> on_changes;
};

// One poll: "/pill" with the bearer token, rendered and applied to the tray and the health item.
PillReport poll_pill_once(const PillLoopState& state);

// The thread body: the cockpit switch, then poll_pill_once every kPillPollInterval, with the
// cockpit switch again whenever it is requested. Never returns.
[[noreturn]] void run_pill_loop(PillLoopState state);

}  // namespace brisel
