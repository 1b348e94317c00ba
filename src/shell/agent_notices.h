#pragma once
// What the user is told when the agent's state changes or one of its commands fails, and the one
// action such a notice offers: starting the agent again after the daemon this process started
// has exited.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_launcher.h"
#include "agent/daemon.h"
#include "pill/pill_changes.h"
#include "platform/platform.h"
#include "shell/workers.h"

namespace brisel::shell {

inline constexpr char kRestartAction[] = "restart";

// What the tray menu and the notices need from the running program. The application and the
// workers are held weakly: a notice or the pill thread must not keep them alive.
struct AgentRecovery {
  std::weak_ptr<platform::App> app;
  Daemon* daemon = nullptr;        // the daemon this process started, if any (held by run())
  std::weak_ptr<Workers> workers;  // the pill thread: its cockpit switch and polls
};

// The notice for one transition. `exited` is the waitpid status of the daemon this process
// started when it has exited: the "stopped" notice then says so and offers "Restart agent".
platform::Notification pill_event_notice(const PillEvent& event, std::optional<int> exited);

// The notice for a kill-switch ("kill") or re-arm ("rearm") command that did not succeed.
platform::Notification command_failure_notice(std::string_view command,
                                              const CommandOutcome& outcome,
                                              const std::string& log_path);

// Shows the notices for `events` (any thread). The "Restart agent" action runs restart_agent.
void notify_pill_events(const AgentRecovery& recovery, const std::vector<PillEvent>& events);

// UI thread. Only when the daemon this process started has exited: the start sequence again, then
// the cockpit switch on the pill thread. Anything else is left alone.
void restart_agent(const AgentRecovery& recovery);

}  // namespace brisel::shell
