#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>

#include "base/child_process.h"

namespace brisel::agent {

// The managed state: the agent daemon that this process started, if any. Filled once by
// start_agent and emptied by stop_agent; the mutex is held only while the handle moves.
struct Daemon {
  std::mutex mutex;
  std::optional<ChildHandle> child;
  // The log file this start opened for it (device and inode); nothing when it could not open one:
  // only what this daemon wrote is ever quoted as its words.
  struct LogFile {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const LogFile&) const = default;
  };
  std::optional<LogFile> log;
};

}  // namespace brisel::agent
