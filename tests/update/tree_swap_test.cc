/*
 * Runs swap_in_tree on two small trees in a temporary folder, one holding old contents and one
 * new. Failures are injected through SwapSteps, and the files are then read back to see which tree
 * ended up at the install path. The last test calls exchange_paths directly.
 */
#include "update/tree_swap.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "update/exchange_paths.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class TreeSwapTest : public ::testing::Test {
 protected:
  TreeSwapTest() : installed_(dir_.path() / "Brisel"), staging_(dir_.path() / ".Brisel.staging") {
    fs::create_directories(installed_ / "resources");
    testing::write_file(installed_ / "brisel", "old executable");
    testing::write_file(installed_ / "resources/agent", "old agent");
    fs::create_directories(staging_ / "resources");
    testing::write_file(staging_ / "brisel", "new executable");
    testing::write_file(staging_ / "resources/agent", "new agent");
  }

  // Both files are compared, so a tree mixing versions fails. The staging path must be gone
  // whichever version won.
  void expect_tree(const std::string& version) {
    EXPECT_EQ(testing::read_file(installed_ / "brisel"), version + " executable");
    EXPECT_EQ(testing::read_file(installed_ / "resources/agent"), version + " agent");
    EXPECT_FALSE(fs::exists(staging_));
  }

  // Must stay declared before the two paths: members initialise in declaration order, and both
  // paths are built from dir_.path().
  TempDir dir_;
  fs::path installed_;
  fs::path staging_;
};

TEST_F(TreeSwapTest, SwapsTheNewTreeInAndRemovesTheOldOne) {
  auto status = swap_in_tree(staging_, installed_);
  ASSERT_TRUE(status) << status.error();
  expect_tree("new");
  // One entry means only the installed folder remains, so an old tree left under another name
  // would fail here.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(TreeSwapTest, AFailedExchangeLeavesTheOldTreeAndRemovesTheStaging) {
  SwapSteps steps;
  steps.exchange = [](const fs::path&, const fs::path&) -> Status { return Error{"injected"}; };
  EXPECT_FALSE(swap_in_tree(staging_, installed_, steps));
  expect_tree("old");
}

TEST_F(TreeSwapTest, AFailureAfterTheExchangePutsTheOldTreeBack) {
  SwapSteps steps;
  std::string seen_at_install_path;
  // Reads the install path mid-swap, because the end state alone would match that of an exchange
  // that never happened.
  steps.after_exchange = [&](const fs::path& installed) -> Status {
    seen_at_install_path = testing::read_file(installed / "brisel");
    return Error{"injected"};
  };
  EXPECT_FALSE(swap_in_tree(staging_, installed_, steps));
  EXPECT_EQ(seen_at_install_path, "new executable");  // the failure struck after the swap
  expect_tree("old");
}

TEST_F(TreeSwapTest, ExchangingWithAMissingPathFailsAndChangesNothing) {
  EXPECT_FALSE(exchange_paths(dir_.path() / "missing", installed_));
  EXPECT_EQ(testing::read_file(installed_ / "brisel"), "old executable");
}

}  // namespace
}  // namespace brisel::update
