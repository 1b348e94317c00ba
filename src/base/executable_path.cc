/*
 * Asks the system once and serves that answer, even an empty one, afterwards.
 */
#include "base/executable_path.h"

namespace brisel {

std::optional<std::filesystem::path> executable_path() {
  static const std::optional<std::filesystem::path> first_answer = reported_executable_path();
  return first_answer;
}

}  // namespace brisel
