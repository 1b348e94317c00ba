#pragma once
// What the shell can find out by itself about an agent that does not answer: who holds its port,
// its settings file and home, how the daemon this process started ended and what it last wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/agent_supervisor.h"

namespace brisel::agent {

struct AgentDiagnosis {
  bool port_accepts = false;                // something accepts connections on the port
  std::optional<std::uint32_t> other_user;  // ... and it is another user's program (its uid)
  bool health_answered = false;             // "/health" answered (the link command failed later)
  // The daemon this process started runs, but the program on the port is another of this user's.
  bool own_daemon_not_on_port = false;
  bool token_refused = false;                 // ... and "/pill" refused this home's token
  std::filesystem::path config_file;          // the agent home's config.json
  std::optional<std::string> config_problem;  // why it cannot be used (the port is the default)
  std::optional<std::filesystem::path>
      unwritable_home;                     // the agent home, when it cannot be written
  std::optional<int> owned_daemon_status;  // waitpid status of the daemon this process started
  std::optional<std::string> log_said;     // the last line of the log that daemon wrote
  // That daemon's log, when this start could not open it (what is there is an older run's).
  std::optional<std::filesystem::path> log_unwritten;
  // The first-run set-up failed or left no config.json: how it ended and its first line.
  std::optional<std::string> setup_failed;
};

// Looks: who holds the port (nothing is sent to another user's program; "/health" and "/pill"
// with the token only to this user's), config.json, the agent home, the daemon this process
// started and the end of its log at `log`.
AgentDiagnosis diagnose_agent(AgentSupervisor& supervisor, const std::filesystem::path& log);

// The last non-empty line of the file at `path` (its final 4 KiB at most), or nothing.
std::optional<std::string> last_log_line(const std::filesystem::path& path);

}  // namespace brisel::agent
