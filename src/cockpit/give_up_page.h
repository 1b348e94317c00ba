#pragma once
// The page shown in place of the splash when the wait for the agent gives up: it says that the
// agent did not answer, what the shell can tell about the cause and where, the agent's log when
// there is one, and the one way back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/daemon.h"

namespace brisel::cockpit {

// What the shell can find out by itself about an agent that does not answer.
struct AgentDiagnosis {
  bool port_accepts = false;                  // something accepts connections on the port
  bool health_answered = false;               // "/health" answered (the link command failed later)
  bool token_refused = false;                 // ... and "/pill" refused this home's token
  std::filesystem::path config_file;          // the agent home's config.json
  std::optional<std::string> config_problem;  // why it cannot be used (the port is the default)
  std::optional<std::filesystem::path>
      unwritable_home;                     // the agent home, when it cannot be written
  std::optional<int> owned_daemon_status;  // waitpid status of the daemon this process started
  std::optional<std::string> log_said;     // the last line of the daemon's log
};

// Looks: the port (with `pill_token` for "/pill"), config.json, the agent home, the daemon this
// process started (when `daemon` is given) and the end of its log.
AgentDiagnosis diagnose_agent(std::uint16_t port, const std::string& pill_token,
                              agent::Daemon* daemon, const std::filesystem::path& log);

// The likely causes, most telling first; empty when the shell cannot tell.
std::vector<std::string> likely_causes(const AgentDiagnosis& diagnosis, std::uint16_t port);

// The page's data: address. No script: plain text and a style, nothing else. The log is named
// only when `log` exists.
std::string give_up_page(std::uint16_t port, const std::optional<std::filesystem::path>& log,
                         const AgentDiagnosis& diagnosis);

// The last non-empty line of the file at `path` (its final 4 KiB at most), or nothing.
std::optional<std::string> last_log_line(const std::filesystem::path& path);

}  // namespace brisel::cockpit
