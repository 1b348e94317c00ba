#pragma once
// A descriptor that tells when a process has ended, for a poll loop: it becomes readable once
// the process has exited, whether or not it has been collected.

#include <sys/types.h>

#include "base/unique_fd.h"

namespace brisel {

// A descriptor of process `pid` that polls readable (POLLIN) once it has ended; invalid when the
// system cannot make one (too old a kernel, no such process). The caller makes sure `pid` still
// names the process meant: a child not collected yet. One file per operating system
// (process_handle_<system>.cc): Linux opens a pidfd (pidfd_open, kernel 5.3). Another system
// provides a descriptor of the same use (macOS: a kqueue with an EVFILT_PROC / NOTE_EXIT filter
// on `pid`, which polls readable once the event fires).
UniqueFd open_process_descriptor(pid_t pid);

}  // namespace brisel
