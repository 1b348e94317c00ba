// The resident pages of read-only segments that only this process maps go back to the system.
#include "platform/linux/code_pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace brisel::platform::linux_backend {
namespace {

// Resident file pages that no other process maps, in KiB.
long private_clean_kib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  const std::string key = "Private_Clean:";
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

TEST(CodePages, ResidentCodeOfThisProcessAloneIsGivenBack) {
  const long before = private_clean_kib();
  ASSERT_GT(before, 0) << "this test's own code is resident and mapped by it alone";
  EXPECT_GT(page_out_read_only_segments(), 0U);
  const long after = private_clean_kib();
  // What runs after the advice (this check among it) may come back; the bulk stays out.
  EXPECT_LT(after, before / 2) << before << " KiB before, " << after << " KiB after";
}

}  // namespace
}  // namespace brisel::platform::linux_backend
