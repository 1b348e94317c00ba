#pragma once
// The page shown in place of the splash when the wait for the agent gives up: it says that the
// agent did not answer, where its log is, and what the shell can tell about the likely cause.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/daemon.h"

namespace brisel::cockpit {

// What the shell can find out by itself about an agent that does not answer.
struct AgentDiagnosis {
  bool port_accepts = false;               // something accepts connections on the port
  bool health_answered = false;            // "/health" answered (the link command failed later)
  bool config_unreadable = false;          // config.json exists but cannot be read
  std::optional<int> owned_daemon_status;  // waitpid status of the daemon this process started
};

// Looks: the port, config.json, and the daemon this process started (when `daemon` is given).
AgentDiagnosis diagnose_agent(std::uint16_t port, Daemon* daemon);

// The likely causes, most telling first; empty when the shell cannot tell.
std::vector<std::string> likely_causes(const AgentDiagnosis& diagnosis, std::uint16_t port);

// The page's data: address. No script: plain text and a style, nothing else.
std::string give_up_page(std::uint16_t port, const std::filesystem::path& log,
                         const AgentDiagnosis& diagnosis);

}  // namespace brisel::cockpit
