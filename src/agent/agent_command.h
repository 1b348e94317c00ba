#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_paths.h"
#include "base/child_process.h"

namespace brisel::agent {

// An agent invocation is an ordinary child command; the name says which program it starts.
using AgentCommand = ChildCommand;

// The arguments that replace those of a command whose script failed the check: the runtime ends at
// once with status 3 and loads no agent file.
inline const std::vector<std::string> kSubstituteArgs = {"-e", "process.exit(3)"};

// The one way to form an agent invocation: the runtime running the script with `args` and
// NIMBRA_ROOT set to the agent root, when the script passes the check (made afresh on every call);
// otherwise the runtime with the substitute arguments and no addition. Streams are left to the
// caller.
AgentCommand build_agent_command(const AgentPaths& paths, std::vector<std::string> args);

}  // namespace brisel::agent
