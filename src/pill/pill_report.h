#pragma once
// The pill's texts: a pure rendering of one "/pill" answer into the tray's tooltip and problem.

#include <cstdint>
#include <optional>
#include <string>

namespace brisel::pill {

struct PillReport {
  std::string text;                    // the tooltip
  std::optional<std::string> problem;  // set: a warning title and the problem in the menu
  bool answered = false;               // the agent answered "/pill"
  std::optional<bool> kill_switch;     // "kill_switch" when it is a JSON boolean
  // How the daemon this process started ended ("exited with status 1"), once it has and the agent
  // does not answer: the problem then says so.
  std::optional<std::string> agent_exit;
  // ... and what holds the agent's port since ("another program of yours"), when something does.
  std::optional<std::string> port_held_by;
  bool restart_needed = false;  // the installed files changed: a restart runs the new version
  bool removed = false;         // the program was removed from the computer (not an upgrade)
  // Another user's program holds the agent's port (what the problem says of it): nothing was
  // sent to it, and nothing it could say is shown.
  std::optional<std::string> port_taken;
  // The daemon this process started still runs but has stopped answering.
  bool agent_hung = false;
  // The daemon this process started runs: its silence is told as a hang once its liveness checks
  // confirm one, not as an agent that stopped answering.
  bool ours_running = false;
};

// The report of an agent that does not answer while the daemon this process started still runs.
void mark_agent_hung(PillReport& report);

// The report while another user's program, of `uid`, holds `port`.
void mark_port_taken(PillReport& report, std::uint16_t port, std::uint32_t uid);

// The report of an agent that does not answer because the daemon this process started has ended,
// `how` as describe_wait_status words it.
void mark_agent_exited(PillReport& report, const std::string& how);

// `probe_result` is the body of a "/pill" answer with status 200, or nothing when the agent did
// not answer. Any body is accepted: what cannot be read takes the documented fallback.
PillReport build_pill_report(const std::optional<std::string>& probe_result);

// "$" and the value in plain decimal with two digits after the point: the double's exact value
// rounded half to even, no exponent, no separators, a minus sign after "$" for negative values.
std::string format_equity(double value);

}  // namespace brisel::pill
