#pragma once
// A version written into a test program after it is built: the update tests make "releases" of
// one program by copying it with another text in this slot (testing::versioned_program).

#include <cstddef>
#include <string>

namespace brisel::update::testing {

inline constexpr std::size_t kVersionSlotSize = 64;

// The slot's text in the running program. The slot is volatile so that the compiler keeps it as
// data to read, never folding the marker it starts with into the code.
inline std::string version_slot() {
  static volatile const char slot[kVersionSlotSize] = "@@brisel-test-version-slot@@";
  std::string text;
  for (std::size_t i = 0; i < kVersionSlotSize && slot[i] != '\0'; ++i) text += slot[i];
  return text;
}

}  // namespace brisel::update::testing
