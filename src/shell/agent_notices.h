#pragma once
// What the user is told when the agent's state changes or one of its commands fails, and the one
// action such a notice offers: starting the agent again after the daemon this process started
// has exited.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_launcher.h"
#include "agent/agent_supervisor.h"
#include "pill/pill_changes.h"
#include "platform/platform.h"
#include "shell/workers.h"

namespace brisel::shell {

inline constexpr char kRestartAction[] = "restart";
// A click on the notice itself: as "Open cockpit" in the tray menu.
inline constexpr char kDefaultAction[] = "default";

// What the tray menu and the notices need from the running program. The application and the
// workers are held weakly: a notice or the pill thread must not keep them alive.
struct AgentRecovery {
  std::weak_ptr<platform::App> app;
  // The running agent: its files as verified at start-up, its daemon and who holds its port
  // (held by run()).
  agent::AgentSupervisor* supervisor = nullptr;
  std::weak_ptr<Workers> workers;  // the pill thread: its cockpit switch and polls
};

// Replace keys: one notice on screen for each of these states.
inline constexpr char kAgentStateNotice[] = "agent";
inline constexpr char kKillSwitchNotice[] = "kill-switch";
inline constexpr char kProblemNotice[] = "problem";
inline constexpr char kRestartNotice[] = "restart";

// The notice for one transition. The end of the daemon this process started, and an agent that
// stops answering, stay on screen until the agent answers again (whose notice replaces them) or
// the user dismisses them; the end offers "Restart agent".
platform::Notification pill_event_notice(const pill::PillEvent& event);

// What a kill-switch ("kill") or re-arm ("rearm") command from the menu came to.
enum class CommandVerdict {
  done,     // carried out, as the command confirmed (or stored where no agent runs)
  failed,   // not carried out, and it will not be
  pending,  // sent, but not confirmed: the agent may still carry it out; its status will tell
};

struct CommandReport {
  CommandVerdict verdict = CommandVerdict::failed;
  platform::Notification notice;  // the one notice for the command
};

// Reads how the command ended: what it did, engaged but not stored, sent but not confirmed (it
// timed out, or the kill switch went to the agent's state file and the agent was signalled), or
// why it failed. A command that may still be carried out is never reported as failed.
// `log_path` is named only when the file exists.
CommandReport command_report(std::string_view command, const agent::CommandOutcome& outcome,
                             const std::filesystem::path& log_path);

// command_report's notice alone.
platform::Notification command_notice(std::string_view command,
                                      const agent::CommandOutcome& outcome,
                                      const std::filesystem::path& log_path);

// The one notice for a kill-switch ("kill") or re-arm ("rearm") command while another user's
// program, of `uid`, holds the agent's `port`: the user's agent could not be reached. `stored`:
// the kill switch was stored for the agent's next start (the kill command's own fallback).
platform::Notification unreachable_notice(std::string_view command, std::uint16_t port,
                                          std::uint32_t uid, bool stored);

// Shows the notices for `events` (any thread). The "Restart agent" action runs restart_agent.
void notify_pill_events(const AgentRecovery& recovery, const std::vector<pill::PillEvent>& events);

// Any thread. The way back on the pill thread: when no agent answers and none of ours runs, the
// start sequence again and then the cockpit switch. An agent that answers is left alone.
void restart_agent(const AgentRecovery& recovery);

}  // namespace brisel::shell
