// End to end below the desktop shell: a package made by tools/release.sh is installed over a
// tree by the updater running from that tree, which then restarts as the shell does: it starts
// the executable found by brisel::executable_path() in place of itself.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "update/install_task.h"
#include "update_fixture.h"

extern char** environ;

namespace brisel::update {
namespace {

namespace fs = std::filesystem;

class InstallRestartTest : public testing::UpdateFixture {};

fs::path driver() {
  return fs::path(BRISEL_INSTALL_RESTART_DRIVER);
}

TEST_F(InstallRestartTest, TheUpdatedTreesExecutableReplacesTheRunningProcess) {
  // The installed tree runs the old driver; the release carries a copy marked "new".
  fs::remove(install_dir_ / "brisel");
  fs::copy_file(driver(), install_dir_ / "brisel");
  fs::copy_file(helper_program().path, install_dir_ / "brisel-update");  // its update helper
  fs::create_directories(install_dir_ / "resources");
  testing::write_file(install_dir_ / "resources/VERSION", "old\n");

  fs::path bundle = dir_.path() / "bundle/Brisel";
  fs::create_directories(bundle / "resources");
  // The release tool reads the bundle's version from its executable.
  testing::write_file(bundle / "brisel", testing::versioned_program(driver(), "0.1.8"));
  fs::permissions(bundle / "brisel", fs::perms::owner_all);
  fs::copy_file(helper_program().path, bundle / "brisel-update");
  testing::write_file(bundle / "resources/VERSION", "new\n");
  testing::write_file(dir_.path() / "runtime", "runtime");
  fs::create_symlink(dir_.path() / "runtime", bundle / "node");
  fs::path key_dir = dir_.path() / "keys";
  ::setenv("BRISEL_RELEASE_KEY_DIR", key_dir.c_str(), 1);
  int released =
      testing::run({"bash", (testing::repo_root() / "tools/release.sh").string(), "--bundle",
                    bundle.string(), "--version", "0.1.8", "--base-url", server_->url("/updates"),
                    "--out", (www_ / "updates").string(), "--new-key"});
  ::unsetenv("BRISEL_RELEASE_KEY_DIR");
  ASSERT_EQ(released, 0);

  fs::path report = dir_.path() / "report";
  ::setenv("BRISEL_E2E_ENDPOINT", server_->url("/updates/latest.json").c_str(), 1);
  ::setenv("BRISEL_E2E_CA_FILE", shared_->pki.ca_file.c_str(), 1);
  ::setenv("BRISEL_E2E_PUBLIC_KEY",
           testing::base64(testing::read_file(key_dir / "minisign.pub")).c_str(), 1);
  ::setenv("BRISEL_E2E_REPORT", report.c_str(), 1);
  std::string program = (install_dir_ / "brisel").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  for (const char* name : {"BRISEL_E2E_ENDPOINT", "BRISEL_E2E_CA_FILE", "BRISEL_E2E_PUBLIC_KEY",
                           "BRISEL_E2E_REPORT"}) {
    ::unsetenv(name);
  }

  // The same process ran the old tree, then (after the exec) the new one, which ended cleanly.
  EXPECT_EQ(testing::read_file(report),
            "old " + std::to_string(pid) + "\noutcome " +
                std::to_string(static_cast<int>(InstallOutcome::restart_requested)) + "\nnew " +
                std::to_string(pid) + "\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file(install_dir_ / "resources/VERSION"), "new\n");
  EXPECT_EQ(testing::read_file(install_dir_ / "node"), "runtime");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(install_dir_.parent_path()), fs::directory_iterator()),
      1);
}

}  // namespace
}  // namespace brisel::update
