#pragma once
// The switch from the splash page to the cockpit: wait for the agent, ask it for the cockpit's
// address, and navigate the main window (kMainWindowLabel) there. Runs once, on a background
// thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/agent_paths.h"
#include "agent/daemon.h"
#include "cockpit/main_window.h"
#include "platform/platform.h"

namespace brisel::cockpit {

struct HealthWait {
  int attempts = 90;
  std::chrono::milliseconds pause{700};  // after each absent answer, the last one included
};

// The "login" member of the link command's output: the whole output must be one JSON object
// (white space around it allowed) whose "login" is a string. Nothing otherwise.
std::optional<std::string> cockpit_login(std::string_view link_output);

enum class SwitchOutcome {
  cockpit,    // the window was asked to open the cockpit
  gave_up,    // the window shows the page that says the agent did not answer, and why
  unchanged,  // no window, or the agent's files fail the check (their error page stays)
};

// Waits for "/health" on `port` (at most wait.attempts probes), runs the agent's link command
// (bounded), and navigates the main window to the "login" address once it parses as an
// absolute URL; the navigation passes the window's navigation filter like any other. When that
// fails, the window shows the give-up page with the likely cause (`daemon`, when given, is the
// daemon this process started, whose exit is one; `pill_token` tells this home's agent from
// another). The wait also ends as soon as that daemon has exited while nothing answers: there is
// nothing left to wait for. A stop request ends the wait, a probe and the link command at once,
// and then nothing more is done.
SwitchOutcome switch_to_cockpit(platform::App& app, const agent::AgentPaths& paths,
                                std::uint16_t port, const HealthWait& wait = {},
                                const std::stop_token& stop = {}, agent::Daemon* daemon = nullptr,
                                const std::string& pill_token = {});

}  // namespace brisel::cockpit
