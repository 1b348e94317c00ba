#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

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
    return [settings = settings()] { return Updater::create(settings); };
  }

  struct Calls {
    int restart_requests = 0;
    std::vector<fs::path> relaunched;
  };
  InstallSteps steps(Calls& calls, bool restart_delivered = true) const {
    return InstallSteps{obtain(),
                        [&calls, restart_delivered] {
                          ++calls.restart_requests;
                          return restart_delivered;
                        },
                        [&calls](const fs::path& executable) -> Status {
                          calls.relaunched.push_back(executable);
                          return Error{"not in a test"};
                        }};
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
  EXPECT_EQ(item.changes(), (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1"}));
}

TEST_F(TasksTest, NoOfferOrAFailedCheckChangesNothing) {
  RecordingMenuItem item;
  publish("0.1.7");
  EXPECT_EQ(check_once(obtain(), item), std::nullopt);
  withdraw_manifest();
  EXPECT_EQ(check_once(obtain(), item), std::nullopt);
  EXPECT_TRUE(item.changes().empty());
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
  for (const std::string& manifest : {plain_http, bad_signature}) {
    write_manifest(manifest);
    EXPECT_EQ(check_once(obtain(), item), std::nullopt);
  }
  EXPECT_TRUE(item.changes().empty());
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
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // the server trickles for 120 s
  EXPECT_EQ(item.changes(), (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1"}));
}

TEST_F(TasksTest, TheLoopChecksAtOnceThenAfterEachWaitAndKeepsTheLastOffer) {
  RecordingMenuItem item;
  int waits = 0;
  // Before each later check the site changes: 0.1.9 is offered, then the manifest is withdrawn,
  // then it offers the running version.
  run_check_loop(item, obtain(), [&] {
    switch (++waits) {
      case 1: publish("0.1.9"); return true;
      case 2: withdraw_manifest(); return true;
      case 3: publish("0.1.7"); return true;
      default: return false;
    }
  });
  EXPECT_EQ(waits, 4);
  // The first check found no manifest at all (nothing published yet): no change.
  EXPECT_EQ(item.changes(), (std::vector<std::string>{"text:Install update 0.1.9 and restart", "enabled:1"}));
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
  EXPECT_EQ(item.changes(), (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1",
                                                    "text:Install update 0.1.9 and restart", "enabled:1"}));
}

TEST_F(TasksTest, WithoutAnUpdaterNoRequestIsSentAndTheLoopGoesOn) {
  RecordingMenuItem item;
  publish("0.1.8");
  int waits = 0;
  run_check_loop(item, [] { return Result<Updater>(Error{"no key"}); }, [&] { return ++waits < 3; });
  EXPECT_EQ(waits, 3);
  EXPECT_TRUE(item.changes().empty());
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
  // The first check waits for the release below, so start_check_task must return before it.
  start_check_task(item, obtain_when_released, [&loop_done] {
    loop_done.set_value();
    return false;
  });
  EXPECT_TRUE(item->changes().empty());
  release_check.set_value();
  ASSERT_EQ(loop_done.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(item->changes(), (std::vector<std::string>{"text:Install update 0.1.8 and restart", "enabled:1"}));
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
  EXPECT_EQ(check_once(obtain(), item), std::nullopt);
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
  EXPECT_EQ(calls.restart_requests, 1);
  EXPECT_TRUE(calls.relaunched.empty());
  EXPECT_TRUE(running.load());  // no second install before the restart
  EXPECT_EQ(run_install(steps(calls), running), InstallOutcome::busy);
}

TEST_F(TasksTest, WhenTheLoopHasEndedTheNewExecutableIsStartedDirectly) {
  publish("0.1.8");
  Calls calls;
  std::atomic<bool> running{false};
  EXPECT_EQ(run_install(steps(calls, /*restart_delivered=*/false), running), InstallOutcome::relaunch_failed);
  expect_installed("0.1.8");
  EXPECT_EQ(calls.relaunched, std::vector<fs::path>{install_dir_ / "brisel"});
}

TEST_F(TasksTest, ABadSignatureInstallsNothingAndAllowsAnotherClick) {
  publish("0.1.8", testing::tree_entries("0.1.8"), false, &shared_->other_keys);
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
