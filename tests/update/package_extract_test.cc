/*
 * Builds small gzipped tar packages from JSON lists of entries, unpacks them with extract_package
 * into a staging folder inside a temporary directory, and checks either the tree on disk or the
 * refusal. The fixture's extract() makes that round trip for most tests; the others open the
 * archive themselves because they need another staging path, a stop token or damaged bytes.
 * Staging is not emptied between calls, so tests that unpack several packages mostly clear it in
 * between. Entry names begin with the top folder "Brisel/", which is stripped on the way:
 * "Brisel/brisel" is looked for at staging/brisel.
 */
#include "update/package_extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "test_support.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class PackageExtractTest : public ::testing::Test {
 protected:
  // The constructor body runs after dir_ is built, so the parent folder already exists;
  // create_directory makes just this one level.
  PackageExtractTest() { fs::create_directory(dir_.path() / "staging"); }

  // Writes the archive to the same path on each call, so one test can call it repeatedly. What an
  // earlier call left in staging stays there unless the test removes it.
  Status extract(const std::string& entries_json, const ExtractLimits& limits = {}) {
    auto archive = dir_.path() / "package.tar.gz";
    testing::make_archive(archive, entries_json);
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Error{"open"};
    return extract_package(fd.get(), staging(), limits);
  }

  fs::path staging() const { return dir_.path() / "staging"; }
  // Neither "Brisel/" nor "Brisel/resources/" is listed as an entry, so a successful unpack has to
  // make the parent folders from the file names.
  static std::string testing_tree() {
    return R"([{"name": "Brisel/brisel", "data": "x"}, {"name": "Brisel/resources/agent", "data": "agent"}])";
  }

  // Holds the archive and staging side by side, so an entry that climbs one step out of staging
  // lands here, where a test can look for it.
  TempDir dir_;
};

// Modes are decimal because JSON has no octal numbers: 493 is 0755. "lib/current" is listed before
// the folder "v1" it points to, so a link whose target does not exist yet must be accepted.
TEST_F(PackageExtractTest, UnpacksTheTreeUnderTheTopFolderKeepingModesAndInnerLinks) {
  auto status = extract(R"([
      {"name": "Brisel/", "type": "dir"},
      {"name": "Brisel/brisel", "data": "new executable", "mode": 493},
      {"name": "Brisel/node", "data": "runtime", "mode": 3565},
      {"name": "Brisel/resources/nimbrad/nimbrad.mjs", "data": "agent"},
      {"name": "Brisel/resources/agent.mjs", "type": "symlink", "target": "nimbrad/./nimbrad.mjs"},
      {"name": "Brisel/resources/nimbrad/up", "type": "symlink", "target": "../../brisel"},
      {"name": "Brisel/lib/", "type": "dir", "mode": 365},
      {"name": "Brisel/lib/current", "type": "symlink", "target": "v1"},
      {"name": "Brisel/lib/v1/", "type": "dir"},
      {"name": "Brisel/lib/v1/data", "data": "data"},
      {"name": "Brisel/lib/top", "type": "symlink", "target": "current/.."},
      {"name": "Brisel/zeros", "zeros": 100000}
    ])");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(testing::read_file(staging() / "brisel"), "new executable");
  // The mask keeps the owner's execute bit alone, so the check does not depend on how the other
  // permission bits turn out.
  EXPECT_EQ(fs::status(staging() / "brisel").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // 3565 = 06755: set-user-id and set-group-id are dropped.
  EXPECT_EQ(
      fs::status(staging() / "node").permissions() & (fs::perms::set_uid | fs::perms::set_gid),
      fs::perms::none);
  EXPECT_EQ(testing::read_file(staging() / "resources/nimbrad/nimbrad.mjs"), "agent");
  EXPECT_EQ(testing::read_file(staging() / "resources/agent.mjs"), "agent");
  // From resources/nimbrad, "../../brisel" climbs two folders to the top of the tree and stops
  // there, so it is still an inner link.
  EXPECT_EQ(testing::read_file(staging() / "resources/nimbrad/up"), "new executable");
  // Links that lead through other links, and stay inside.
  EXPECT_EQ(testing::read_file(staging() / "lib/current/data"), "data");
  // "current/.." goes to lib/v1 and back up to lib, so lib/top is lib itself and this path reads
  // lib/v1/data.
  EXPECT_EQ(testing::read_file(staging() / "lib/top/v1/data"), "data");
  // Comparing with a string of known length checks the size as well as the content.
  EXPECT_EQ(testing::read_file(staging() / "zeros"), std::string(100000, '\0'));
  // 365 = 0555: the owner keeps write access to folders, so the tree can be filled and removed.
  EXPECT_EQ(fs::status(staging() / "lib").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
}

// The staging folder may be reached through a link (an install folder behind one); only links
// inside the package are refused.
TEST_F(PackageExtractTest, AStagingFolderReachedThroughALinkIsFine) {
  // The link sits beside the temporary directory, not in it, and takes its name from that
  // directory. Being outside, it has to be removed by the test itself.
  fs::create_symlink(dir_.path(),
                     dir_.path().parent_path() / (dir_.path().filename().string() + "-link"));
  auto archive = dir_.path() / "package.tar.gz";
  testing::make_archive(archive, testing_tree());
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  fs::path linked =
      dir_.path().parent_path() / (dir_.path().filename().string() + "-link") / "staging";
  auto status = extract_package(fd.get(), linked);
  // Removed before the assertion, which would return from the test on failure and leave the link
  // behind. fs::remove deletes the link, not the folder it points to.
  fs::remove(dir_.path().parent_path() / (dir_.path().filename().string() + "-link"));
  ASSERT_TRUE(status) << status.error();
  // Read back through the real path, which shows that the files went into the folder behind the
  // link.
  EXPECT_EQ(testing::read_file(staging() / "resources/agent"), "agent");
}

TEST_F(PackageExtractTest, AStopEndsTheUnpackingWithAnError) {
  testing::make_archive(
      dir_.path() / "package.tar.gz",
      R"([{"name": "Brisel/", "type": "dir"}, {"name": "Brisel/brisel", "data": "x"}])");
  UniqueFd fd(::open((dir_.path() / "package.tar.gz").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // The stop is requested before unpacking starts, so the result does not depend on timing.
  std::stop_source stop;
  stop.request_stop();
  auto status = extract_package(fd.get(), staging(), {}, stop.get_token());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "package: unpacking stopped");
  EXPECT_FALSE(fs::exists(staging() / "brisel"));
}

TEST_F(PackageExtractTest, RefusesEntriesThatReachOutsideTheTree) {
  struct Case {
    const char* what;
    const char* entries;
  };
  // Some targets look harmless as text. In "d/up/../..", cancelling names against ".." gives the
  // tree's top, but "up" already leads to the top, so the two further steps end two levels above
  // it. Likewise "top/.." seems to stay in a/b, while "top" is the tree's top and its parent is
  // outside. "../Brisel/x" is refused although it names the top folder again on its way down. The
  // chain is given in both orders because the refusal must not depend on which link comes first.
  const Case cases[] = {
      {"dot-dot path",
       R"([{"name": "Brisel/brisel", "data": "x"}, {"name": "Brisel/../evil", "data": "x"}])"},
      {"leading dot-dot", R"([{"name": "../evil", "data": "x"}])"},
      {"absolute path", R"([{"name": "/tmp/brisel-update-test-evil", "data": "x"}])"},
      {"outside the top folder",
       R"([{"name": "Brisel/brisel", "data": "x"}, {"name": "Other/file", "data": "x"}])"},
      {"dot component", R"([{"name": "./Brisel/brisel", "data": "x"}])"},
      {"empty component", R"([{"name": "Brisel//brisel", "data": "x"}])"},
      {"symlink escaping the tree",
       R"([{"name": "Brisel/link", "type": "symlink", "target": "../outside"}])"},
      {"deep symlink escaping the tree",
       R"([{"name": "Brisel/a/b/link", "type": "symlink", "target": "../../../outside"}])"},
      {"symlink climbing then descending",
       R"([{"name": "Brisel/link", "type": "symlink", "target": "../Brisel/x"}])"},
      {"absolute symlink",
       R"([{"name": "Brisel/link", "type": "symlink", "target": "/etc/passwd"}])"},
      {"empty symlink", R"([{"name": "Brisel/link", "type": "symlink", "target": ""}])"},
      {"top folder as a symlink", R"([{"name": "Brisel", "type": "symlink", "target": "x"}])"},
      {"hard link",
       R"([{"name": "Brisel/a", "data": "x"}, {"name": "Brisel/b", "type": "hardlink", "target": "Brisel/a"}])"},
      {"hard link outside",
       R"([{"name": "Brisel/b", "type": "hardlink", "target": "/etc/passwd"}])"},
      {"link chain leaving the tree",
       R"([{"name": "Brisel/d/", "type": "dir"}, {"name": "Brisel/d/up", "type": "symlink", "target": ".."},
           {"name": "Brisel/esc", "type": "symlink", "target": "d/up/../.."}])"},
      {"link chain leaving the tree, the escaping link first",
       R"([{"name": "Brisel/d/", "type": "dir"}, {"name": "Brisel/esc", "type": "symlink", "target": "d/up/../.."},
           {"name": "Brisel/d/up", "type": "symlink", "target": ".."}])"},
      {"link to a link that leaves the tree",
       R"([{"name": "Brisel/a/b/", "type": "dir"}, {"name": "Brisel/a/b/top", "type": "symlink", "target": "../.."},
           {"name": "Brisel/a/b/out", "type": "symlink", "target": "top/.."}])"},
      {"links in a loop",
       R"([{"name": "Brisel/a", "type": "symlink", "target": "b"}, {"name": "Brisel/b", "type": "symlink", "target": "a"}])"},
      {"file written through a folder link",
       R"([{"name": "Brisel/d/", "type": "dir"}, {"name": "Brisel/l", "type": "symlink", "target": "d"},
           {"name": "Brisel/l/file", "data": "x"}])"},
      {"entry given twice",
       R"([{"name": "Brisel/a", "data": "x"}, {"name": "Brisel/a", "data": "y"}])"},
      {"file in place of a link",
       R"([{"name": "Brisel/a", "type": "symlink", "target": "b"}, {"name": "Brisel/a", "data": "y"}])"},
      {"device file", R"([{"name": "Brisel/dev", "type": "chardev"}])"},
      {"fifo", R"([{"name": "Brisel/fifo", "type": "fifo"}])"},
      {"no entries", R"([])"},
  };
  for (const auto& c : cases) {
    // A refused package may leave its earlier entries behind. Several cases reuse names such as
    // "Brisel/a", and a leftover could get the next case refused for the wrong reason.
    fs::remove_all(staging());
    fs::create_directory(staging());
    auto status = extract(c.entries);
    EXPECT_FALSE(status) << c.what;
    // From staging, both "../evil" and "Brisel/../evil" without its top folder would end up at
    // this path.
    EXPECT_FALSE(fs::exists(dir_.path() / "evil")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/brisel-update-test-evil")) << c.what;
  }
}

TEST_F(PackageExtractTest, RefusesWritingThroughALinkAndTreesOverTheLimits) {
  // A link inside the tree to a folder, then a file "through" it: the library refuses to follow.
  fs::create_directory(dir_.path() / "elsewhere");
  auto status = extract(R"([
      {"name": "Brisel/dir/", "type": "dir"},
      {"name": "Brisel/link", "type": "symlink", "target": "dir"},
      {"name": "Brisel/link/file", "data": "x"}])");
  EXPECT_FALSE(status);
  // The link points to "dir", so a write that followed it would show up here.
  EXPECT_FALSE(fs::exists(staging() / "dir/file"));

  fs::remove_all(staging());
  fs::create_directory(staging());
  ExtractLimits small;
  // Each file has 7 bytes and fits alone; together they make 14, so the limit has to count across
  // entries.
  small.max_total_bytes = 10;
  EXPECT_FALSE(extract(
      R"([{"name": "Brisel/a", "data": "0123456"}, {"name": "Brisel/b", "data": "0123456"}])",
      small));

  fs::remove_all(staging());
  fs::create_directory(staging());
  ExtractLimits few;
  // The three files carry no data, so the entry count is what goes over, not the bytes.
  few.max_entries = 2;
  EXPECT_FALSE(
      extract(R"([{"name": "Brisel/a"}, {"name": "Brisel/b"}, {"name": "Brisel/c"}])", few));
}

// "Brisel/" followed by `depth` folders "d/".
std::string chain(int depth) {
  // The result ends in a slash, so a file name can be appended directly: chain(2) is
  // "Brisel/d/d/". Callers use substr(7) to drop the 7 characters of "Brisel/" and get the path
  // inside staging.
  std::string path = "Brisel/";
  for (int i = 0; i < depth; ++i) path += "d/";
  return path;
}

// An entry deeper than the limit is refused before any of its folders is made. The shape of a
// package that once took minutes: many entries at the bottom of a chain 1000 deep.
TEST_F(PackageExtractTest, RefusesAnEntryDeeperThanTheLimitBeforeWritingIt) {
  const ExtractLimits limits;
  // The chain lengths and the error text below are written for a limit of 128; if the default
  // changes, this stops the test first and they must change with it.
  ASSERT_EQ(limits.max_depth, 128u);
  std::string entries = R"([{"name": ")" + chain(1000) + R"("})";
  for (int i = 0; i < 2000; ++i)
    entries += R"(, {"name": ")" + chain(1000) + "f" + std::to_string(i) + R"("})";
  auto status = extract(entries + "]");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("deeper than 128 levels"), std::string::npos) << status.error();
  // Empty means that not even the upper folders of the chain, which are within the limit, were
  // made.
  EXPECT_TRUE(fs::is_empty(staging()));

  // A file one level below the limit's deepest folder, after a tree that fits.
  fs::remove_all(staging());
  fs::create_directory(staging());
  // 127 folders and the file make 128 levels under the top folder, which fits; 128 folders and the
  // file make 129, which is refused.
  status = extract(R"([{"name": ")" + chain(127) + R"(ok", "data": "x"},
                      {"name": ")" +
                   chain(128) + R"(deep", "data": "x"}])");
  ASSERT_FALSE(status);
  // The entry before the refused one stays on disk: a refusal does not undo what was already
  // unpacked.
  EXPECT_EQ(testing::read_file(staging() / chain(127).substr(7) / "ok"), "x");
  EXPECT_FALSE(fs::exists(staging() / chain(128).substr(7)));
}

// Entries at the depth limit, many of them, taking turns between folders whose paths part near
// the top and near the bottom: each lands in its own folder.
TEST_F(PackageExtractTest, ManyEntriesAtTheDepthLimitLandInTheirFolders) {
  const std::string deep = chain(120);
  // The first two part at the 121st folder, the third parts from them at the first, and the last
  // is the top folder itself.
  const std::string folders[] = {deep + "a/", deep + "b/", "Brisel/other/" + chain(100).substr(7),
                                 "Brisel/"};
  std::string entries = "[";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) entries += ", ";
    // The index picks the folder, so consecutive entries always change folders: f0 goes to a, f1
    // to b, f2 under other, f3 to the top, f4 to a again. Each file holds its own index, so one
    // that lands in the wrong place is noticed.
    entries += R"({"name": ")" + folders[i % 4] + "f" + std::to_string(i) + R"(", "data": ")" +
               std::to_string(i) + R"("})";
  }
  // Index 0 falls in folder a, so "f0" is the link's neighbour and reading through the link gives
  // "0".
  entries += R"(, {"name": ")" + deep + R"(a/link", "type": "symlink", "target": "f0"}])";
  auto status = extract(entries);
  ASSERT_TRUE(status) << status.error();
  for (int i = 0; i < 2000; ++i) {
    fs::path file = staging() / folders[i % 4].substr(7) / ("f" + std::to_string(i));
    // Asserts instead of expecting, so a general failure stops at the first file and does not
    // print up to 2000 messages.
    ASSERT_EQ(testing::read_file(file), std::to_string(i)) << file;
  }
  EXPECT_EQ(testing::read_file(staging() / deep.substr(7) / "a/link"), "0");
}

TEST_F(PackageExtractTest, RefusesATruncatedOrForeignArchive) {
  auto archive = dir_.path() / "package.tar.gz";
  testing::make_archive(
      archive, R"([{"name": "Brisel/brisel", "data": ")" + std::string(5000, 'x') + R"("}])");
  // The good bytes are read into memory first because the loop overwrites the archive at the same
  // path.
  std::string bytes = testing::read_file(archive);
  // The first case starts as a real archive and breaks off halfway; the second is no archive from
  // its first byte.
  for (const std::string& broken :
       {bytes.substr(0, bytes.size() / 2), std::string("plain text, not an archive")}) {
    testing::write_file(archive, broken);
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_FALSE(extract_package(fd.get(), staging()));
  }
}

// Found by fuzzing: a damaged archive for which the library gives no error text.
TEST_F(PackageExtractTest, ADamagedArchiveWithoutAnErrorTextIsRefused) {
  auto archive = testing::source_dir() / "data/archive_without_error_text.tar.gz";
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  auto status = extract_package(fd.get(), staging());
  ASSERT_FALSE(status);
  // Callers show or compare this text, so a refusal needs one even when the library supplies none.
  EXPECT_FALSE(status.error().empty());
}

}  // namespace
}  // namespace brisel::update
