#include <crt_externs.h>

#include <cerrno>

#include "base/spawn_platform.h"

namespace brisel::spawn_platform {

int keep_only_standard_descriptors(posix_spawn_file_actions_t* actions, short* flags,
                                   std::span<const int> passed_through) {
  // Every descriptor is closed in the child unless a file action names it.
  *flags = static_cast<short>(*flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
  for (const int fd : passed_through) {
    if (const int error = posix_spawn_file_actions_addinherit_np(actions, fd); error != 0)
      return error;
  }
  return 0;
}

char** current_environment() {
  return *_NSGetEnviron();
}

}  // namespace brisel::spawn_platform
