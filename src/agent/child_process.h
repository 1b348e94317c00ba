#pragma once
// Starting child processes: started and left running, or run to completion within a time limit.
// No descriptor of this process reaches a child except its three standard streams.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "agent/agent_command.h"
#include "agent/daemon.h"
#include "base/unique_fd.h"

namespace brisel {

// How much captured standard output is kept; the rest is still read, so the child never blocks.
inline constexpr std::size_t kMaxCapturedOutput = 1024 * 1024;
// How much captured standard error is kept (enough for a command's own error message).
inline constexpr std::size_t kMaxCapturedError = 4096;

// How a command that was run to completion ended.
struct CompletedCommand {
  std::string output;      // captured standard output (empty when not captured)
  std::string error;       // the start of captured standard error (empty when not captured)
  int wait_status = 0;     // as reported by waitpid
  bool timed_out = false;  // it was still running at the limit and got SIGKILL
};

// `fd` moved above the standard descriptors (0..2) when it is one of them, as a descriptor handed
// to a child as a standard stream must be, so that no file action overwrites another's source.
UniqueFd above_standard_descriptors(UniqueFd fd);

// Starts `command` and returns without waiting; nothing when it could not start. Capture is not
// available for a command that is not waited for: such a stream is refused.
std::optional<ChildHandle> spawn_command(const AgentCommand& command);

// Runs `command` to its end: captured output and error are read until they close, then the
// child is reaped. A child still running, or still holding its streams open, after `limit` is sent SIGKILL and reaped. Nothing when it could not start.
std::optional<CompletedCommand> run_command(const AgentCommand& command, std::chrono::milliseconds limit);

}  // namespace brisel
