#pragma once

#include <filesystem>
#include <optional>

namespace brisel::agent {

// Where the agent's files are: the runtime `node` beside the executable, and the agent root
// `nimbrad` among the application's resources with the script `nimbrad.mjs` in it.
struct AgentPaths {
  std::filesystem::path runtime;
  std::filesystem::path script;
  std::filesystem::path root;
};

// The agent root when the shell reports no resource directory, relative to the working directory.
inline constexpr const char* kDevelopmentAgentRoot = "../../dist/nimbrad";

// Forms the paths from the executable's folder and `resource_dir` (the shell's resource
// directory, or nothing when it has none). No canonicalisation, no existence check; never fails.
AgentPaths locate_agent(const std::optional<std::filesystem::path>& resource_dir);

}  // namespace brisel::agent
