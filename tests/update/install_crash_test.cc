// An install killed at any moment leaves the installed tree fully old or fully new, and runnable;
// what it left beside the tree is removed by the next start's sweep. The install runs in a child
// process that is sent SIGKILL, as a crash or a forced quit would end it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "update/install_debris.h"
#include "update_fixture.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;

class InstallCrashTest : public testing::UpdateFixture {
 protected:
  // Checks, then runs download_and_install of the offer in a child process.
  pid_t start_install(const UpdaterSettings& s) {
    auto u = Updater::create(s);
    if (!u) throw std::runtime_error(u.error());
    auto offer = u->check();
    if (!offer || !offer->has_value()) throw std::runtime_error("no offer");
    pid_t pid = ::fork();
    if (pid == 0) {
      auto status = u->download_and_install(**offer);
      ::_exit(status ? 0 : 1);
    }
    return pid;
  }

  // Kills the child and reaps it; true when it was still running (the kill struck mid-install).
  static bool kill_install(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::vector<std::string> beside_tree() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_dir_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // A tree of 256 MiB of zeros (a small package) that takes a while to write out.
  static std::string large_tree(const std::string& version) {
    std::string entries = testing::tree_entries(version);
    entries.pop_back();  // the closing "]"
    for (int i = 0; i < 16; ++i) {
      entries +=
          R"(, {"name": "Brisel/resources/large-)" + std::to_string(i) + R"(", "zeros": 16777216})";
    }
    return entries + "]";
  }
};

TEST_F(InstallCrashTest, KilledDuringExtractionTheOldTreeStaysAndTheNextStartSweeps) {
  publish("0.1.8", large_tree("0.1.8"));
  pid_t pid = start_install(settings());
  // Wait until the staging folder holds the first entries, then kill at once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool extracting = false;
  while (!extracting && std::chrono::steady_clock::now() < deadline) {
    for (const auto& name : beside_tree()) {
      if (name.rfind(".Brisel.staging-", 0) == 0 &&
          fs::exists(install_dir_.parent_path() / name / "resources")) {
        extracting = true;
      }
    }
    if (!extracting) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(extracting);
  ASSERT_TRUE(kill_install(pid));
  EXPECT_EQ(beside_tree().size(), 2u);  // the tree and the half-written staging folder

  EXPECT_EQ(testing::run_output({(install_dir_ / "brisel").string()}), "0.1.7 executable\n");
  ASSERT_TRUE(sweep_install_debris(install_dir_));  // as the next start does, in the background
  expect_installed("0.1.7");
}

TEST_F(InstallCrashTest, KilledRightAfterTheSwapTheNewTreeRunsAndTheNextStartSweeps) {
  publish("0.1.8");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  auto s = settings();
  s.swap.after_exchange = [fd = pipe_fds[1]](const fs::path&) -> Status {
    (void)::write(fd, "s", 1);
    for (;;) ::pause();  // killed here
  };
  pid_t pid = start_install(s);
  ::close(pipe_fds[1]);
  char swapped = 0;
  ASSERT_EQ(::read(pipe_fds[0], &swapped, 1), 1);
  ::close(pipe_fds[0]);
  ASSERT_TRUE(kill_install(pid));
  EXPECT_EQ(beside_tree().size(), 2u);  // the new tree and the old one, not yet removed

  EXPECT_EQ(testing::run_output({(install_dir_ / "brisel").string()}), "0.1.8 executable\n");
  ASSERT_TRUE(sweep_install_debris(install_dir_));
  expect_installed("0.1.8");
}

TEST_F(InstallCrashTest, TheSweepLeavesARunningInstallAlone) {
  publish("0.1.8");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int release_fds[2];
  ASSERT_EQ(::pipe(release_fds), 0);
  auto s = settings();
  // The install waits right after the swap, its staging folder (now the old tree) still beside.
  s.swap.after_exchange = [fd = pipe_fds[1], wait_fd = release_fds[0]](const fs::path&) -> Status {
    (void)::write(fd, "s", 1);
    char c = 0;
    (void)::read(wait_fd, &c, 1);
    return Ok{};
  };
  pid_t pid = start_install(s);
  ::close(pipe_fds[1]);
  ::close(release_fds[0]);
  char swapped = 0;
  ASSERT_EQ(::read(pipe_fds[0], &swapped, 1), 1);
  ::close(pipe_fds[0]);

  ASSERT_TRUE(sweep_install_debris(install_dir_));
  EXPECT_EQ(beside_tree().size(), 2u);  // the running install's folder was left alone
  ASSERT_EQ(::write(release_fds[1], "r", 1), 1);
  ::close(release_fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  expect_installed("0.1.8");
}

}  // namespace
}  // namespace brisel::update
