#include "agent/agent_command.h"

#include "agent/script_check.h"

namespace brisel::agent {

AgentCommand build_agent_command(const AgentPaths& paths, std::vector<std::string> args) {
  AgentCommand command;
  command.program = paths.runtime;
  if (verify_agent_script(paths.script)) {
    command.args.reserve(args.size() + 1);
    command.args.push_back(paths.script.string());
    for (std::string& arg : args) command.args.push_back(std::move(arg));
    command.env.emplace_back("NIMBRA_ROOT", paths.root.string());
  } else {
    command.args = kSubstituteArgs;
  }
  return command;
}

}  // namespace brisel::agent
