// tools/release.sh against the update service: what the release tool publishes, the updater
// installs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "update_fixture.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;

class ReleaseToolTest : public testing::UpdateFixture {
 protected:
  ReleaseToolTest() : bundle_(dir_.path() / "bundle/Brisel"), key_dir_(dir_.path() / "release-keys") {
    fs::create_directories(bundle_ / "resources/nimbrad");
    testing::write_file(bundle_ / "brisel", "0.1.8 executable");
    testing::write_file(bundle_ / "resources/nimbrad/nimbrad.mjs", "0.1.8 agent");
    // As in the build tree, node is a link to the machine's runtime.
    testing::write_file(dir_.path() / "runtime", "runtime");
    fs::create_symlink(dir_.path() / "runtime", bundle_ / "node");
    ::setenv("BRISEL_RELEASE_KEY_DIR", key_dir_.c_str(), 1);
  }
  ~ReleaseToolTest() override { ::unsetenv("BRISEL_RELEASE_KEY_DIR"); }

  int release(const std::string& base_url) {
    return testing::run({"bash", (testing::repo_root() / "tools/release.sh").string(), "--bundle", bundle_.string(),
                         "--version", "0.1.8", "--base-url", base_url, "--out", (www_ / "updates").string(),
                         "--notes", "Release \"notes\""});
  }

  fs::path bundle_;
  fs::path key_dir_;
};

TEST_F(ReleaseToolTest, APublishedReleaseInstallsWithTheDevelopmentKey) {
  ASSERT_EQ(release(server_->url("/updates")), 0);
  ASSERT_TRUE(fs::exists(key_dir_ / "minisign.pub"));  // made on first use

  auto s = settings();
  s.public_key_base64 = testing::base64(testing::read_file(key_dir_ / "minisign.pub"));
  auto u = Updater::create(s);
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

  // The fixture's own key did not sign it.
  auto other = updater();
  auto again = other.check();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_FALSE(other.download_and_install(**again));
}

TEST_F(ReleaseToolTest, RefusesAPlainHttpBaseUrl) {
  EXPECT_NE(release("http://127.0.0.1/updates"), 0);
  EXPECT_FALSE(fs::exists(www_ / "updates/latest.json"));
}

}  // namespace
}  // namespace brisel::update
