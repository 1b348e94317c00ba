#pragma once
// Checked program bytes made into a program that nothing can change any more, and how a child
// starts exactly those bytes. The update helper runs this way, so a helper replaced on disk after
// its check never runs.

#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace brisel::update {

struct SealedProgram {
  UniqueFd image;                 // given to the child as its standard input, open while it runs
  std::filesystem::path program;  // the path the child is started from
};

// A sealed program holding `bytes`. One file per operating system (sealed_program_<system>.cc):
// Linux writes a memory file (memfd_create), seals it against any change and starts it as
// /proc/self/fd/0, the image being the child's standard input. Another system without memory
// files (macOS) writes a private copy, read-only, in a folder only this user can write, and
// starts that path (the image is then the open copy).
Result<SealedProgram> seal_program(const std::string& bytes);

}  // namespace brisel::update
