#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_paths.h"

namespace brisel {

// Where one standard stream of a child goes.
enum class StreamMode {
  inherit,      // the parent's own stream
  null_device,  // /dev/null
  capture,      // a pipe read by the parent (only for commands run to completion)
  descriptor,   // the open descriptor in StreamSetup::fd, borrowed from the caller
};

struct StreamSetup {
  StreamMode mode = StreamMode::inherit;
  int fd = -1;
};

// One invocation of a program: the child inherits the whole environment of this process plus
// `env` (which replaces variables of the same name) and this process's working directory.
struct AgentCommand {
  std::filesystem::path program;
  std::vector<std::string> args;                         // what follows the program name
  std::vector<std::pair<std::string, std::string>> env;  // additions
  StreamSetup input;
  StreamSetup output;
  StreamSetup error;
};

// The arguments that replace those of a command whose script failed the check: the runtime ends at
// once with status 3 and loads no agent file.
inline const std::vector<std::string> kSubstituteArgs = {"-e", "process.exit(3)"};

// The one way to form an agent invocation: the runtime running the script with `args` and
// NIMBRA_ROOT set to the agent root, when the script passes the check (made afresh on every call);
// otherwise the runtime with the substitute arguments and no addition. Streams are left to the caller.
AgentCommand build_agent_command(const AgentPaths& paths, std::vector<std::string> args);

}  // namespace brisel
