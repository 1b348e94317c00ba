#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "base/thread_group.h"
#include "update/check_task.h"
#include "update/install_task.h"
#include "update/relaunch.h"
#include "update_fixture.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::RecordingMenuItem;

class TasksTest : public testing::UpdateFixture {
 protected:
  ObtainUpdater obtain() const {
    return [settings = settings()] { return obtain_helper(settings); };
  }

  ObtainStoppableUpdater obtain_stoppable() const {
    return [settings = settings()](std::stop_token stop) {
      UpdaterSettings stoppable = settings;
      // No low-speed limit within the test's time: only the stop can end a stalled transfer.
      stoppable.fetch.limits.low_speed_seconds = 600;
      return obtain_helper(stoppable, std::move(stop));
    };
  }

  struct Calls {
    int restart_requests = 0;
    std::vector<fs::path> restart_executables;
  };
  InstallSteps steps(Calls& calls, bool restart_accepted = true) const {
    return InstallSteps{obtain(), [&calls, restart_accepted](const fs::path& executable) {
                          ++calls.restart_requests;
                          calls.restart_executables.push_back(executable);
                          return restart_accepted;
                        }};
  }

  // Files and folders beside the install tree other than the tree itself (staging, downloads).
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(install_dir_.parent_path())) {
      if (entry.path() != install_dir_) found.push_back(entry.path());
    }
    return found;
  }

  // Blocks until the server has been asked for `path`.
  void wait_for_request(const std::string& path) const {
    for (;;) {
      auto requests = server_->requests();
      if (std::count(requests.begin(), requests.end(), path) > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

TEST(OfferTextTest, IsTheTemplateWithTheVersion) {
  EXPECT_EQ(offer_text("0.1.8"), "Install update 0.1.8 and restart");
  EXPECT_EQ(offer_text("1.0.0-rc.1+b2"), "Install update 1.0.0-rc.1+b2 and restart");
}

TEST_F(TasksTest, AnOfferSetsTheTextThenEnablesTheItem) {
  publish("0.1.8");
  RecordingMenuItem item;
  EXPECT_EQ(check_once(obtain(), item), "0.1.8");
  EXPECT_EQ(item.changes(),
            (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1"}));
}

// "Up to date" only after a check that completed; a check that could not is said to have failed.
TEST_F(TasksTest, NoOfferSaysUpToDateAndAFailedCheckSaysSo) {
  RecordingMenuItem item;
  publish("0.1.7");
  EXPECT_EQ(check_once(obtain(), item), std::nullopt);
  withdraw_manifest();
  EXPECT_EQ(check_once(obtain(), item), std::nullopt);
  EXPECT_EQ(item.changes(),
            (std::vector<std::string>{"text:Up to date", "text:Update check failed"}));
}

// An offer that could never be installed leaves the item as it was: a click would only fail.
TEST_F(TasksTest, ADeadOfferIsNotShown) {
  RecordingMenuItem item;
  publish("0.1.8");
  std::string good = testing::read_file(www_ / "updates/latest.json");
  std::string plain_http = good;
  plain_http.replace(plain_http.find("https://"), 8, "http://");
  std::string bad_signature = good;
  bad_signature.replace(bad_signature.find(R"("signature": ")"), 14, R"("signature": "AAAA)");
  publish("0.1.8", testing::tree_entries("0.1.8"), false, &shared_->other_keys);
  std::string other_key = testing::read_file(www_ / "updates/latest.json");
  publish_as("9.9.9", "0.1.8", testing::tree_entries("0.1.8"), release_comment("0.1.8"));
  std::string replayed = testing::read_file(www_ / "updates/latest.json");
  for (const std::string& manifest : {plain_http, bad_signature, other_key, replayed}) {
    write_manifest(manifest);
    EXPECT_EQ(check_once(obtain(), item), std::nullopt);
  }
  for (const std::string& change : item.changes())
    EXPECT_TRUE(change == "text:Update check failed" || change == "text:Up to date") << change;
}

// A check held by a trickling server ends within its bounds, and the next check runs on time.
TEST_F(TasksTest, ATricklingCheckDoesNotHoldUpTheNextOne) {
  RecordingMenuItem item;
  publish("0.1.8");
  set_routes(R"({"/updates/latest.json": {"trickle": 2}})");
  int waits = 0;
  auto start = std::chrono::steady_clock::now();
  run_check_loop(item, obtain(), [&] {
    set_routes("{}");
    return ++waits == 1;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(60));  // the server trickles for 120 s
  EXPECT_EQ(item.changes(),
            (std::vector<std::string>{"text:Update check failed",
                                      "text:Install update 0.1.8 and restart", "enabled:1"}));
}

TEST_F(TasksTest, TheLoopChecksAtOnceThenAfterEachWaitAndKeepsTheLastOffer) {
  RecordingMenuItem item;
  int waits = 0;
  // Before each later check the site changes: 0.1.9 is offered, then the manifest is withdrawn,
  // then it offers the running version.
  run_check_loop(item, obtain(), [&] {
    switch (++waits) {
      case 1:
        publish("0.1.9");
        return true;
      case 2:
        withdraw_manifest();
        return true;
      case 3:
        publish("0.1.7");
        return true;
      default:
        return false;
    }
  });
  EXPECT_EQ(waits, 4);
  // The first check found no manifest at all (nothing published yet); once shown, the offer
  // stays through a failed check and one that finds nothing newer.
  EXPECT_EQ(item.changes(),
            (std::vector<std::string>{"text:Update check failed",
                                      "text:Install update 0.1.9 and restart", "enabled:1"}));
  EXPECT_EQ(server_->requests(), std::vector<std::string>(4, "/updates/latest.json"));
}

TEST_F(TasksTest, ALaterOfferRewritesTheText) {
  RecordingMenuItem item;
  publish("0.1.8");
  int waits = 0;
  run_check_loop(item, obtain(), [&] {
    if (++waits == 1) publish("0.1.9");
    return waits == 1;
  });
  EXPECT_EQ(item.changes(),
            (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1",
                                      "text:Install update 0.1.9 and restart", "enabled:1"}));
}

TEST_F(TasksTest, WithoutAnUpdaterNoRequestIsSentAndTheLoopGoesOn) {
  RecordingMenuItem item;
  publish("0.1.8");
  int waits = 0;
  run_check_loop(
      item, [] { return Result<UpdateHelper>(Error{"no key"}); }, [&] { return ++waits < 3; });
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(item.changes(), std::vector<std::string>(3, "text:Update check failed"));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(TasksTest, TheCheckTaskRunsOnItsOwnThreadAndChecksAtOnce) {
  publish("0.1.8");
  auto item = std::make_shared<RecordingMenuItem>();
  std::promise<void> release_check;
  std::shared_future<void> check_released = release_check.get_future().share();
  std::promise<void> loop_done;
  auto obtain_when_released = [check_released, inner = obtain()] {
    check_released.wait();
    return inner();
  };
  ThreadGroup threads;
  // The first check waits for the release below, so start_check_task must return before it.
  ASSERT_TRUE(start_check_task(
      threads, item, [obtain_when_released](std::stop_token) { return obtain_when_released(); },
      std::chrono::hours(6)));
  EXPECT_TRUE(item->changes().empty());
  release_check.set_value();
  for (int i = 0; i < 6000 && item->changes().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(item->changes(),
            (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1"}));
  // The task now waits six hours for the next check; the stop ends that wait at once.
  threads.request_stop();
  EXPECT_TRUE(threads.join_for(std::chrono::seconds(60)));
}

// The stop signal ends a transfer that the server keeps open: the check's manifest request and
// the install's package download. Nothing is installed and nothing is left beside the tree.
TEST_F(TasksTest, TheStopSignalEndsAStalledCheckOrDownloadAtOnce) {
  for (const char* stalled : {"/updates/latest.json", "/brisel-0.1.8.tar.gz"}) {
    SCOPED_TRACE(stalled);
    publish("0.1.8");
    set_routes(std::string(R"({")") + stalled + R"(": {"stall": 120}})");
    ThreadGroup threads;
    std::atomic<bool> running{false};
    std::promise<InstallOutcome> outcome;
    Calls calls;
    ASSERT_TRUE(install_update(threads, running, obtain_stoppable(), steps(calls).request_restart,
                               [&outcome](InstallOutcome value) { outcome.set_value(value); }));
    wait_for_request(stalled);
    threads.request_stop();
    EXPECT_TRUE(threads.join_for(std::chrono::seconds(60)));
    auto ended = outcome.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(ended.get(), std::string(stalled) == "/updates/latest.json"
                               ? InstallOutcome::no_offer
                               : InstallOutcome::install_failed);
    EXPECT_EQ(calls.restart_requests, 0);
    expect_installed("0.1.7");
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
    set_routes("{}");
  }
}

TEST(RelaunchTest, StartsTheExecutableInPlaceOfTheProcess) {
  testing::TempDir dir;
  auto program = dir.path() / "brisel";
  auto marker = dir.path() / "started";
  testing::write_file(program, "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)relaunch_executable(program);
    ::_exit(99);  // only when the exec failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file(marker), program.string() + "\n");

  EXPECT_FALSE(relaunch_executable(dir.path() / "missing"));  // returns, with an error
}

TEST_F(TasksTest, AClickAfterTheManifestWasWithdrawnDoesNothing) {
  RecordingMenuItem item;
  publish("0.1.8");
  ASSERT_EQ(check_once(obtain(), item), "0.1.8");
  withdraw_manifest();
  EXPECT_EQ(check_once(obtain(), item, /*offer_shown=*/true), std::nullopt);
  EXPECT_EQ(item.changes().size(), 2u);  // the offer stays on display

  Calls calls;
  std::atomic<bool> running{false};
  EXPECT_EQ(run_install(steps(calls), running), InstallOutcome::no_offer);
  EXPECT_EQ(calls.restart_requests, 0);
  EXPECT_FALSE(running.load());
  expect_installed("0.1.7");
}

TEST_F(TasksTest, ASuccessfulInstallRequestsARestart) {
  publish("0.1.8");
  Calls calls;
  std::atomic<bool> running{false};
  EXPECT_EQ(run_install(steps(calls), running), InstallOutcome::restart_requested);
  expect_installed("0.1.8");
  EXPECT_EQ(calls.restart_executables, std::vector<fs::path>{install_dir_ / "brisel"});
  EXPECT_TRUE(running.load());  // no second install before the restart
  EXPECT_EQ(run_install(steps(calls), running), InstallOutcome::busy);
}

TEST_F(TasksTest, ARefusedRestartLeavesTheNewVersionForTheNextStart) {
  publish("0.1.8");
  Calls calls;
  std::atomic<bool> running{false};
  EXPECT_EQ(run_install(steps(calls, /*restart_accepted=*/false), running),
            InstallOutcome::restart_refused);
  expect_installed("0.1.8");
  EXPECT_EQ(calls.restart_requests, 1);
  EXPECT_TRUE(running.load());  // the program is ending: no second install
}

TEST_F(TasksTest, ABadSignatureInstallsNothingAndAllowsAnotherClick) {
  publish("0.1.8");
  auto package = www_ / "brisel-0.1.8.tar.gz";
  std::string bytes = testing::read_file(package);
  bytes[bytes.size() / 2] =
      static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);  // the signature no longer matches
  testing::write_file(package, bytes);
  Calls calls;
  std::atomic<bool> running{false};
  EXPECT_EQ(run_install(steps(calls), running), InstallOutcome::install_failed);
  EXPECT_EQ(calls.restart_requests, 0);
  EXPECT_FALSE(running.load());
  expect_installed("0.1.7");

  publish("0.1.8");
  EXPECT_EQ(run_install(steps(calls), running), InstallOutcome::restart_requested);
  expect_installed("0.1.8");
}

TEST_F(TasksTest, AClickWhileAnInstallRunsIsIgnored) {
  publish("0.1.8");
  set_routes(R"({"/brisel-0.1.8.tar.gz": {"stall": 60}})");
  Calls first_calls;
  Calls second_calls;
  std::atomic<bool> running{false};
  InstallOutcome first = InstallOutcome::busy;
  std::thread first_install([&] { first = run_install(steps(first_calls), running); });
  // Wait until the first install is downloading (the server has seen the package request).
  for (;;) {
    auto requests = server_->requests();
    if (std::count(requests.begin(), requests.end(), "/brisel-0.1.8.tar.gz") > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto requests_before = server_->requests().size();
  EXPECT_EQ(run_install(steps(second_calls), running), InstallOutcome::busy);
  EXPECT_EQ(server_->requests().size(), requests_before);  // the ignored click sent nothing
  first_install.join();
  EXPECT_EQ(first, InstallOutcome::install_failed);  // the stalled download was abandoned
  expect_installed("0.1.7");
  EXPECT_FALSE(running.load());
}

}  // namespace
}  // namespace brisel::update
