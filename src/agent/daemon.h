#pragma once

#include <mutex>
#include <optional>

#include "base/child_process.h"

namespace brisel::agent {

// The managed state: the agent daemon that this process started, if any. Filled once by
// start_agent and emptied by stop_agent; the mutex is held only while the handle moves.
struct Daemon {
  std::mutex mutex;
  std::optional<ChildHandle> child;
};

}  // namespace brisel::agent
