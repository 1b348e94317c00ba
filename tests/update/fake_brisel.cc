// Stands in for the program in the update tests' trees: a real executable of this machine that
// prints the version written into it ("<version> executable"), or "Brisel <version>" when asked
// with --version, as the release tool does.
#include <cstdio>
#include <string_view>

#include "version_slot.h"

int main(int argc, char** argv) {
  const std::string version = brisel::update::testing::version_slot();
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("Brisel %s\n", version.c_str());
  } else {
    std::printf("%s executable\n", version.c_str());
  }
  return 0;
}
