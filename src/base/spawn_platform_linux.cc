#include <unistd.h>

#include <cerrno>

#include "base/spawn_platform.h"

namespace brisel::spawn_platform {

int keep_only_standard_descriptors(posix_spawn_file_actions_t* actions, short* flags,
                                   std::span<const int> passed_through) {
  // Runs after the stream actions, so descriptors duplicated onto 0..2 survive it.
  (void)flags;
  (void)passed_through;
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

char** current_environment() {
  return environ;
}

}  // namespace brisel::spawn_platform
