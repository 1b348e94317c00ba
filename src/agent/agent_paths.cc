/*
 * Joins fixed file names onto the executable's folder and the resource directory; when the
 * executable's own path is unknown, the runtime is left as the bare relative path "node".
 */
#include "agent/agent_paths.h"

#include "base/executable_path.h"

namespace brisel::agent {

AgentPaths locate_agent(const std::optional<std::filesystem::path>& resource_dir) {
  std::filesystem::path executable_dir;
  if (std::optional<std::filesystem::path> executable = executable_path()) {
    executable_dir = executable->parent_path();
  }
  AgentPaths paths;
  paths.runtime = executable_dir / "node";
  paths.root =
      resource_dir ? *resource_dir / "nimbrad" : std::filesystem::path(kDevelopmentAgentRoot);
  paths.script = paths.root / "nimbrad.mjs";
  return paths;
}

}  // namespace brisel::agent
