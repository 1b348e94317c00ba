#pragma once
// The switch from the splash page to the cockpit: wait for the agent, ask it for the cockpit's
// address, and navigate the window "main" there. Runs once, on a background thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/agent_paths.h"
#include "platform/platform.h"

namespace brisel::cockpit {

struct HealthWait {
  int attempts = 90;
  std::chrono::milliseconds pause{700};  // after each absent answer, the last one included
};

// The "login" member of the link command's output: the whole output must be one JSON object
// (white space around it allowed) whose "login" is a string. Nothing otherwise.
std::optional<std::string> cockpit_login(std::string_view link_output);

// Waits for "/health" on `port` (at most wait.attempts probes), runs the agent's link command
// (bounded), and navigates the window "main" to the "login" address once it parses as an
// absolute URL. Any failure leaves the window where it is, silently. The navigation itself passes
// the window's navigation filter like any other. A stop request ends the wait at once, and then
// nothing more is done.
void switch_to_cockpit(platform::App& app, const AgentPaths& paths, std::uint16_t port,
                       const HealthWait& wait = {}, const std::stop_token& stop = {});

}  // namespace brisel::cockpit
