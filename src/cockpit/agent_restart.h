#pragma once
// The way back after the agent has gone: the start path again, behind the splash page, and the
// watch that tells at once when the daemon this process started has ended.

#include <functional>
#include <optional>
#include <string>

#include "agent/agent_supervisor.h"
#include "platform/platform.h"

namespace brisel::cockpit {

// Runs `on_exit` once on the UI thread when the daemon this process started has ended (at once
// when it already has). Any thread. False when there is no daemon to watch or no way to watch it.
bool watch_daemon_exit(platform::App& app, agent::AgentSupervisor& supervisor,
                       std::function<void()> on_exit);

// Only when the daemon this process started is not running (there is none, or it has exited), no
// agent of this user answers "/health" on the port config.json names, and no other user's
// program holds it: the window "main" shows `splash_url`, the exited daemon is collected, and
// the whole start sequence runs again (AgentSupervisor::start_again). Returns the settings it
// read then; nothing when it left things as they were. An agent that answers, ours or not, is
// never replaced, and one this process did not start is never stopped.
// With `end_hung`, a daemon of ours that still runs but does not answer is ended first.
std::optional<agent::AgentSettings> start_agent_again(platform::App& app,
                                                      agent::AgentSupervisor& supervisor,
                                                      const std::string& splash_url,
                                                      bool end_hung = false);

}  // namespace brisel::cockpit
