#pragma once
// Whether a new tree's executable can start on this machine: checked before the tree is put in
// place, so an update never leaves a program that does not start.

#include <string>

#include "base/result.h"

namespace brisel::update {

// Refuses unless `name` in the opened folder `folder` is a regular file (not a link) that its
// owner may run and, on Linux, an ELF executable of this build's class, byte order and machine.
Status check_runnable_executable(int folder, const std::string& name);

}  // namespace brisel::update
