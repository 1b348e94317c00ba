#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

namespace brisel {

// A started child process, identified by its process id.
struct ChildHandle {
  pid_t pid = -1;
};

// The managed state: the agent daemon that this process started, if any. Filled once by
// start_agent and emptied by stop_agent; the mutex is held only while the handle moves.
struct Daemon {
  std::mutex mutex;
  std::optional<ChildHandle> child;
};

}  // namespace brisel
