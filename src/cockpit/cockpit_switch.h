#pragma once
// The switch from the splash page to the cockpit: wait for the agent, ask it for the cockpit's
// address, and navigate the main window (kMainWindowLabel) there. Runs once, on a background
// thread.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/agent_supervisor.h"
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

// Waits for "/health" on the agent's port (at most wait.attempts exchanges), runs the agent's link
// command (bounded), and navigates the main window to the "login" address when it is a cockpit
// address (is_cockpit_address) and the program on the port is still this user's. When that
// fails, the window shows the give-up page with the likely cause. Every exchange goes through the
// supervisor, so nothing reaches another user's program on the port: when one holds it, the wait
// ends at once, no link command runs and the page says whose the port is. The wait also ends as
// soon as the daemon this process started has exited while nothing answers: there is nothing left
// to wait for. A stop request ends the wait, an exchange and the link command at once, and then
// nothing more is done.
SwitchOutcome switch_to_cockpit(platform::App& app, agent::AgentSupervisor& supervisor,
                                const HealthWait& wait = {}, const std::stop_token& stop = {});

// The give-up page's address with the causes the supervisor finds now (another user's program on
// the port, the end of the daemon this process started, the settings). Any thread.
std::string give_up_page_now(agent::AgentSupervisor& supervisor);

}  // namespace brisel::cockpit
