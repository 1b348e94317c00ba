#pragma once
// The few process-start details that differ between operating systems, one file each
// (spawn_platform_<system>.cc): Linux closes every descriptor from 3 up with glibc's
// posix_spawn_file_actions_addclosefrom_np and reads `environ`; macOS sets
// POSIX_SPAWN_CLOEXEC_DEFAULT, lets the passed-through descriptors be inherited, and reads the
// environment through _NSGetEnviron.

#include <spawn.h>

#include <span>

namespace brisel::spawn_platform {

// Arranges that the child starts with no descriptor of this process except 0, 1 and 2.
// `passed_through` lists those standard descriptors that no file action targets (inherited as
// they are). Returns 0 or an error number.
int keep_only_standard_descriptors(posix_spawn_file_actions_t* actions, short* flags,
                                   std::span<const int> passed_through);

// This process's environment, as NAME=VALUE entries ended by a null pointer.
char** current_environment();

}  // namespace brisel::spawn_platform
