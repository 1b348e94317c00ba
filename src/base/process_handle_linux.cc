#include <sys/syscall.h>
#include <unistd.h>

#include "base/process_handle.h"

namespace brisel {

UniqueFd open_process_descriptor(pid_t pid) {
  // The C library of the build machine may lack a wrapper; the system call is the same.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

}  // namespace brisel
