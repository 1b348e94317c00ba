#pragma once
// Running the agent: the one-shot commands, the start sequence with the daemon and its log, and
// the stop of the daemon at exit.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_command.h"
#include "agent/agent_paths.h"
#include "agent/agent_settings.h"
#include "agent/daemon.h"

namespace brisel {

// Upper bounds for commands that are waited for, so that a hung agent cannot block its caller (the
// tray runs its commands on the UI thread) for ever: past them the command is killed and reaped.
inline constexpr std::chrono::milliseconds kOneShotTimeLimit{15'000};
inline constexpr std::chrono::milliseconds kSetupTimeLimit{60'000};
inline constexpr std::chrono::milliseconds kLinkQueryTimeLimit{20'000};

inline const std::vector<std::string> kSetupArgs = {"setup", "--mode", "demo", "--yes", "--json"};

// Builds the command and runs it to completion with input from the null device and output and
// error captured; the outcome (text, status, failure to start) is discarded.
void run_agent_once(const AgentPaths& paths, std::vector<std::string> args,
                    std::chrono::milliseconds limit = kOneShotTimeLimit);

// Runs a built command to completion with input from the null device, output captured and error
// to the null device. Returns the captured output (at most kMaxCapturedOutput bytes, also when the
// command was killed at the limit), or nothing when it could not start.
std::optional<std::string> run_agent_query(AgentCommand command, std::chrono::milliseconds limit = kLinkQueryTimeLimit);

// The start sequence: first-run setup when the agent home has no config.json, the settings, one
// "/health" probe, and unless an agent already answers, the daemon `start` with its output and
// error in <home>/logs/desktop-daemon.log. The daemon's handle goes into `daemon`.
AgentSettings start_agent(const AgentPaths& paths, Daemon& daemon);

// Takes the daemon's handle out and sends SIGKILL to it, then waits at most `gone_bound` (none by
// default) for it to be gone, collecting it. The handle is out first, so no handle ever names a
// reused process id.
void stop_agent(Daemon& daemon, std::chrono::milliseconds gone_bound = std::chrono::milliseconds(0));

}  // namespace brisel
