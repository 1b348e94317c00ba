#pragma once
// Whether a new tree's executable can start on this machine: checked before the tree is put in
// place, so an update never leaves a program that does not start.

#include <string>

#include "base/result.h"

namespace brisel::update {

// Refuses unless `name` in the opened folder `folder` is a regular file (not a link) that its
// owner may run and an executable of this system's format for this build's machine
// (check_executable_format).
Status check_runnable_executable(int folder, const std::string& name);

// Refuses unless the file open at `fd` (named `name` in messages) starts with the header of an
// executable that this build's machine runs. One file per operating system
// (runnable_executable_<system>.cc): Linux reads the ELF header (class, byte order, type, machine).
// Another system reads its own format's header (macOS: a Mach-O or universal header with this
// build's CPU type).
Status check_executable_format(int fd, const std::string& name);

}  // namespace brisel::update
