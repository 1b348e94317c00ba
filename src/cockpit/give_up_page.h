#pragma once
// The page shown in place of the splash when the wait for the agent gives up: it says that the
// agent did not answer, what the shell can tell about the cause and where, the agent's log when
// there is one, and the one way back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_diagnosis.h"

namespace brisel::cockpit {

using agent::AgentDiagnosis;

// The likely causes, most telling first; empty when the shell cannot tell.
std::vector<std::string> likely_causes(const AgentDiagnosis& diagnosis, std::uint16_t port);

// The page's data: address. No script: plain text and a style, nothing else. The log is named
// only when `log` exists.
std::string give_up_page(std::uint16_t port, const std::optional<std::filesystem::path>& log,
                         const AgentDiagnosis& diagnosis);

}  // namespace brisel::cockpit
