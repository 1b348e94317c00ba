// tools/release.sh against the update service: what the release tool publishes, the updater
// installs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "update_fixture.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;

class ReleaseToolTest : public testing::UpdateFixture {
 protected:
  ReleaseToolTest()
      : bundle_(dir_.path() / "bundle/Brisel"), key_dir_(dir_.path() / "release-keys") {
    fs::create_directories(bundle_ / "resources/nimbrad");
    fs::copy_file(testing::fake_executable("0.1.8"), bundle_ / "brisel");
    testing::write_file(bundle_ / "resources/nimbrad/nimbrad.mjs", "0.1.8 agent");
    // As in the build tree, node is a link to the machine's runtime.
    testing::write_file(dir_.path() / "runtime", "runtime");
    fs::create_symlink(dir_.path() / "runtime", bundle_ / "node");
    fs::create_directories(out());
    ::setenv("BRISEL_RELEASE_KEY_DIR", key_dir_.c_str(), 1);
  }
  ~ReleaseToolTest() override { ::unsetenv("BRISEL_RELEASE_KEY_DIR"); }

  // Runs the release tool (with --new-key unless told otherwise) with `input` as what is typed
  // in; its error output is kept.
  int release(const std::string& base_url, bool new_key = true, const std::string& input = "") {
    std::vector<std::string> argv = {"bash",
                                     "-c",
                                     "printf %s \"$INPUT\" | \"$0\" \"$@\" 2>\"$ERRORS\"",
                                     (testing::repo_root() / "tools/release.sh").string(),
                                     "--bundle",
                                     bundle_.string(),
                                     "--version",
                                     "0.1.8",
                                     "--base-url",
                                     base_url,
                                     "--out",
                                     out().string(),
                                     "--notes",
                                     "Release \"notes\""};
    if (new_key) argv.push_back("--new-key");
    ::setenv("ERRORS", errors_file().c_str(), 1);
    ::setenv("INPUT", input.c_str(), 1);
    int status = testing::run(argv);
    ::unsetenv("ERRORS");
    ::unsetenv("INPUT");
    return status;
  }
  fs::path out() const { return www_ / "updates"; }
  fs::path errors_file() const { return dir_.path() / "release-errors"; }
  std::string errors() const { return testing::read_file(errors_file()); }

  fs::path bundle_;
  fs::path key_dir_;
};

TEST_F(ReleaseToolTest, APublishedReleaseInstallsWithTheDevelopmentKey) {
  ASSERT_EQ(release(server_->url("/updates")), 0);
  ASSERT_TRUE(fs::exists(key_dir_ / "minisign.pub"));  // made on first use

  auto s = settings();
  s.public_key_base64 = testing::base64(testing::read_file(key_dir_ / "minisign.pub"));
  auto u = obtain_helper(s);
  ASSERT_TRUE(u) << u.error();
  auto offer = u->check();
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.1.8");
  EXPECT_EQ((*offer)->url, server_->url("/updates/brisel-0.1.8-linux-x86_64.tar.gz"));
  auto status = u->download_and_install(**offer);
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
  EXPECT_FALSE(fs::is_symlink(install_dir_ / "node"));  // the link was packaged as a real file

  // The fixture's own key did not sign it: not offered, nor installed when asked.
  auto other = updater();
  EXPECT_FALSE(other.check());
  EXPECT_FALSE(other.download_and_install(published_offer()));
}

TEST_F(ReleaseToolTest, SignsOnlyWithAKeyThatExistsUnlessAskedToMakeOne) {
  // A mistyped key folder is an error, not a fresh key.
  EXPECT_NE(release(server_->url("/updates"), /*new_key=*/false), 0);
  EXPECT_NE(errors().find("--new-key"), std::string::npos) << errors();
  EXPECT_FALSE(fs::exists(key_dir_));
  EXPECT_TRUE(fs::is_empty(out()));

  // A folder without the key files is refused the same way.
  fs::create_directory(key_dir_);
  EXPECT_NE(release(server_->url("/updates"), /*new_key=*/false), 0);
  EXPECT_FALSE(fs::exists(key_dir_ / "minisign.key"));

  // Asked for, a key is made; asked again, the existing key is never replaced.
  ASSERT_EQ(release(server_->url("/updates")), 0) << errors();
  std::string key = testing::read_file(key_dir_ / "minisign.key");
  EXPECT_NE(release(server_->url("/updates")), 0);
  EXPECT_EQ(testing::read_file(key_dir_ / "minisign.key"), key);
  EXPECT_EQ(release(server_->url("/updates"), /*new_key=*/false), 0) << errors();
}

TEST_F(ReleaseToolTest, RefusesAKeyFolderInsideTheRepositoryEvenBeforeItExists) {
  const fs::path repo = fs::canonical(testing::repo_root());
  const fs::path cases[] = {repo / "release-keys-test/nested", repo / "build/../release-keys-test",
                            repo};
  for (const auto& key_dir : cases) {
    ::setenv("BRISEL_RELEASE_KEY_DIR", key_dir.c_str(), 1);
    int status = release(server_->url("/updates"));
    // Whatever happened, nothing is left in the repository.
    bool made = fs::exists(repo / "release-keys-test") || fs::exists(repo / "minisign.key");
    fs::remove_all(repo / "release-keys-test");
    fs::remove(repo / "minisign.key");
    fs::remove(repo / "minisign.pub");
    EXPECT_NE(status, 0) << key_dir;
    EXPECT_FALSE(made) << key_dir;
    EXPECT_NE(errors().find("outside the repository"), std::string::npos)
        << key_dir << ": " << errors();
  }
}

// A password-protected key asks for its password where the tool was started (here, what is
// typed in arrives on stdin). Slow: each use of such a key costs a deliberately expensive key
// derivation, so this is the only test that makes one.
TEST_F(ReleaseToolTest, APasswordProtectedKeySignsWithItsPassword) {
  fs::create_directory(key_dir_);
  ::setenv("INPUT", "secret\nsecret\n", 1);
  ASSERT_EQ(testing::run(
                {"bash", "-c",
                 "printf %s \"$INPUT\" | minisign -G -p \"$0/minisign.pub\" -s \"$0/minisign.key\"",
                 key_dir_.string()}),
            0);
  ::unsetenv("INPUT");
  ASSERT_EQ(release(server_->url("/updates"), /*new_key=*/false, "secret\n"), 0) << errors();
  EXPECT_TRUE(fs::exists(out() / "brisel-0.1.8-linux-x86_64.tar.gz.minisig"));
  EXPECT_TRUE(fs::exists(out() / "latest.json"));
}

TEST_F(ReleaseToolTest, AFailedSigningLeavesNoPackage) {
  fs::create_directory(key_dir_);
  testing::write_file(key_dir_ / "minisign.key", "untrusted comment: not a key\nAAAA\n");
  testing::write_file(key_dir_ / "minisign.pub", "untrusted comment: not a key\nAAAA\n");
  EXPECT_NE(release(server_->url("/updates"), /*new_key=*/false), 0);
  EXPECT_TRUE(fs::is_empty(out())) << fs::directory_iterator(out())->path();
}

// The release is the version its executable reports, or there is none: a package published as
// another version would install and then be offered again at every check.
TEST_F(ReleaseToolTest, RefusesABundleWhoseExecutableReportsAnotherVersion) {
  struct Case {
    const char* what;
    std::string executable;  // the bundle's "brisel"
    const char* error;
  };
  const Case cases[] = {
      {"another version", testing::read_file(testing::fake_executable("0.1.9")),
       "reports \"Brisel 0.1.9\", not \"Brisel 0.1.8\""},
      {"a version with more to it", testing::read_file(testing::fake_executable("0.1.8-rc.1")),
       "not \"Brisel 0.1.8\""},
      {"no version at all", "#!/bin/sh\nexit 0\n", "not \"Brisel 0.1.8\""},
      {"an executable that fails", "#!/bin/sh\necho 'Brisel 0.1.8'; exit 1\n",
       "does not report its version"},
      {"an executable that does not run", "not a program", "does not report its version"},
  };
  for (const auto& c : cases) {
    fs::remove(bundle_ / "brisel");
    testing::write_file(bundle_ / "brisel", c.executable);
    fs::permissions(bundle_ / "brisel", fs::perms::owner_all);
    EXPECT_NE(release(server_->url("/updates")), 0) << c.what;
    EXPECT_NE(errors().find(c.error), std::string::npos) << c.what << ": " << errors();
    EXPECT_TRUE(fs::is_empty(out())) << c.what;
    fs::remove_all(key_dir_);  // each run makes its own key
  }
  // The version it reports is published.
  fs::copy_file(testing::fake_executable("0.1.8"), bundle_ / "brisel",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(release(server_->url("/updates")), 0) << errors();
  EXPECT_TRUE(fs::exists(out() / "brisel-0.1.8-linux-x86_64.tar.gz"));
}

TEST_F(ReleaseToolTest, RefusesAPlainHttpBaseUrl) {
  EXPECT_NE(release("http://127.0.0.1/updates"), 0);
  EXPECT_FALSE(fs::exists(www_ / "updates/latest.json"));
}

}  // namespace
}  // namespace brisel::update
