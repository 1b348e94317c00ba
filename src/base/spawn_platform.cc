#include "base/spawn_platform.h"

#include <cerrno>

#if defined(__APPLE__)
#include <crt_externs.h>
#else
#include <unistd.h>
#endif

namespace brisel::spawn_platform {

int keep_only_standard_descriptors(posix_spawn_file_actions_t* actions, short* flags,
                                   std::span<const int> passed_through) {
#if defined(__APPLE__)
  // Every descriptor is closed in the child unless a file action names it.
  *flags = static_cast<short>(*flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
  for (const int fd : passed_through) {
    if (const int error = posix_spawn_file_actions_addinherit_np(actions, fd); error != 0)
      return error;
  }
  return 0;
#elif defined(__linux__)
  // Runs after the stream actions, so descriptors duplicated onto 0..2 survive it.
  (void)flags;
  (void)passed_through;
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
#error "no way to keep descriptors from child processes on this platform"
#endif
}

char** current_environment() {
#if defined(__APPLE__)
  return *_NSGetEnviron();
#else
  return environ;
#endif
}

}  // namespace brisel::spawn_platform
