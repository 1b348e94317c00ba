#pragma once
// Starting child processes: started and left running, or run to completion within a time limit.
// No descriptor of this process reaches a child except its three standard streams.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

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
struct ChildCommand {
  std::filesystem::path program;
  std::vector<std::string> args;                         // what follows the program name
  std::vector<std::pair<std::string, std::string>> env;  // additions
  StreamSetup input;
  StreamSetup output;
  StreamSetup error;
};

// A started child process, identified by its process id.
struct ChildHandle {
  pid_t pid = -1;
};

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
  bool stopped = false;    // a stop request came first and it got SIGKILL
};

// `fd` moved above the standard descriptors (0..2) when it is one of them, as a descriptor handed
// to a child as a standard stream must be, so that no file action overwrites another's source.
UniqueFd above_standard_descriptors(UniqueFd fd);

// Starts `command` and returns without waiting; nothing when it could not start. Capture is not
// available for a command that is not waited for: such a stream is refused.
std::optional<ChildHandle> spawn_command(const ChildCommand& command);

// Runs `command` to its end: captured output and error are read until they close, then the
// child is reaped. A child still running, or still holding its streams open, after `limit` or
// when a stop is requested on `stop` (at once, also while the output is read) is sent SIGKILL and
// reaped. Nothing when it could not start.
std::optional<CompletedCommand> run_command(const ChildCommand& command,
                                            std::chrono::milliseconds limit,
                                            const std::stop_token& stop = {});

}  // namespace brisel
