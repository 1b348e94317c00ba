/*
 * Checks remove_tree on real folders: mixed entry types, restrictive permissions, paths that are
 * not folders, and a chain too deep for one path. Each test builds its tree inside a TempDir of
 * its own, calls remove_tree, then looks at what is gone and what had to stay. Access rights are
 * taken away only after the entries are in place, since creating them needs write access.
 */
#include "update/tree_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "test_support.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Mode 0555: the folder can be listed and entered, but its owner needs write access before entries
// can be removed from it.
constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;

// The highest descriptor number open now.
int highest_open_fd() {
  int highest = 0;
  // The iterator's own descriptor is listed too, although it is closed again when the loop ends.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  return highest;
}

TEST(TreeRemovalTest, RemovesEveryKindOfEntryWithoutFollowingLinks) {
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "kept");
  testing::write_file(outside / "kept/file", "kept");
  fs::create_directories(tree / "a/b/c");
  testing::write_file(tree / "a/b/c/file", "x");
  testing::write_file(tree / "top-file", "x");
  // If removal followed this link, it would delete outside/kept, which the last check reads back.
  fs::create_directory_symlink(outside, tree / "a/to-outside");
  fs::create_symlink(outside / "kept/file", tree / "a/b/to-file");
  fs::create_symlink("missing", tree / "dangling");
  ASSERT_EQ(::mkfifo((tree / "a/fifo").c_str(), 0600), 0);
  // Folders without write, search or read access for their owner.
  fs::create_directories(tree / "ro/inner");
  testing::write_file(tree / "ro/inner/file", "x");
  fs::permissions(tree / "ro/inner", kReadOnlyFolder);
  fs::permissions(tree / "ro", kReadOnlyFolder);
  fs::create_directories(tree / "none/inner");
  fs::permissions(tree / "none", fs::perms::none);
  fs::create_directories(tree / "write-only");
  testing::write_file(tree / "write-only/file", "x");
  fs::permissions(tree / "write-only", fs::perms::owner_write | fs::perms::owner_exec);
  fs::permissions(tree, kReadOnlyFolder);

  auto status = remove_tree(tree);
  ASSERT_TRUE(status) << status.error();
  // symlink_status looks at the path itself, so even a dangling link left there would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(testing::read_file(outside / "kept/file"), "kept");
}

TEST(TreeRemovalTest, AMissingPathIsRemovedAlreadyAndAFileOrLinkIsRemovedItself) {
  TempDir dir;
  EXPECT_TRUE(remove_tree(dir.path() / "missing"));
  testing::write_file(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "folder");
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "link");
  EXPECT_TRUE(remove_tree(dir.path() / "file"));
  EXPECT_TRUE(remove_tree(dir.path() / "link"));
  EXPECT_FALSE(fs::exists(dir.path() / "file"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));  // the link's target stays
}

// Any depth with a handful of descriptors: a chain 3000 deep, with siblings on the way, under a
// limit of six more descriptors than are open now.
TEST(TreeRemovalTest, RemovesAnyDepthWithAFewDescriptors) {
  TempDir dir;
  const fs::path tree = dir.path() / "tree";
  testing::make_deep_chain(tree, 3000);
  testing::make_deep_chain(tree / "d/d/d/side", 50);
  // Both chains pass through this folder, so removal has to regain write access halfway down, not
  // only at the top.
  fs::permissions(tree / "d/d", kReadOnlyFolder);
  {
    // The limit is one above the highest number a descriptor may get. With no gaps, if the
    // iterator in highest_open_fd had number 10, the limit is 16 and numbers 10 to 15 are free:
    // six.
    testing::OpenFileLimit limit(static_cast<unsigned long>(highest_open_fd()) + 6);
    auto status = remove_tree(tree);
    ASSERT_TRUE(status) << status.error();
  }
  EXPECT_FALSE(fs::exists(tree));
}

}  // namespace
}  // namespace brisel::update
