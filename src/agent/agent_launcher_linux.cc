// The launcher's Linux part: the parent-death signal through util-linux's setpriv.

#include <unistd.h>

#include "agent/agent_launcher.h"

namespace brisel::agent {

AgentCommand end_with_this_process(AgentCommand command) {
  // A runtime that cannot run stays a command that cannot start, as without the wrapper.
  if (::access(command.program.c_str(), X_OK) != 0) return command;
  for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(setpriv, X_OK) != 0) continue;
    std::vector<std::string> args = {"--pdeathsig", "KILL", "--", command.program.string()};
    args.insert(args.end(), command.args.begin(), command.args.end());
    command.program = setpriv;
    command.args = std::move(args);
    break;
  }
  return command;
}

}  // namespace brisel::agent
