// A helper that hangs, floods its output, exits with garbage or is not the helper of this build:
// the check fails honestly ("Update check failed"), within the run's bound, and the caller's
// thread is free again (a stop ends a hanging run at once).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/sha256.h"
#include "base/thread_group.h"
#include "test_support.h"
#include "update/check_task.h"
#include "update/update_helper.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::RecordingMenuItem;
using testing::TempDir;

HelperProgram fake_helper() {
  fs::path path = BRISEL_FAKE_UPDATE_HELPER;
  auto bytes = testing::read_file(path);
  return HelperProgram{path, sha256_hex(bytes)};
}

UpdateRequest request_for(const fs::path& install_dir) {
  UpdateRequest request;
  request.endpoint = "https://127.0.0.1:1/updates/latest.json";
  request.public_key_base64 = "a2V5";
  request.running_version = "0.1.7";
  request.platform_key = "linux-x86_64";
  request.install_dir = install_dir;
  request.executable_name = "brisel";
  return request;
}

class HelperFailuresTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("BRISEL_FAKE_HELPER"); }

  ObtainUpdater obtain(HelperProgram program, std::stop_token stop = {}) const {
    HelperBounds bounds;
    bounds.check = std::chrono::seconds(3);  // a hang or a flood is cut off here
    return [program = std::move(program), request = request_for(dir_.path() / "Brisel"), bounds,
            stop] {
      return UpdateHelper::create(UpdateHelperSettings{program, request, bounds, stop});
    };
  }

  TempDir dir_;
};

TEST_F(HelperFailuresTest, AHelperThatMisbehavesIsAFailedCheck) {
  for (const char* mode : {"hang", "flood", "flood-errors", "garbage", "long-reply", "wrong-status",
                           "signal", "bad-version"}) {
    SCOPED_TRACE(mode);
    ::setenv("BRISEL_FAKE_HELPER", mode, 1);
    RecordingMenuItem item;
    EXPECT_EQ(check_once(obtain(fake_helper()), item), std::nullopt);
    EXPECT_EQ(item.changes(), std::vector<std::string>{"text:Update check failed"});
  }
  // The same helper, well-behaved, offers: the cases above failed for what the helper did.
  ::setenv("BRISEL_FAKE_HELPER", "offer", 1);
  RecordingMenuItem item;
  EXPECT_EQ(check_once(obtain(fake_helper()), item), "0.1.8");
}

TEST_F(HelperFailuresTest, AHelperThatIsNotTheOneOfThisBuildNeverRuns) {
  ::setenv("BRISEL_FAKE_HELPER", "offer", 1);
  const fs::path started = dir_.path() / "started";
  ::setenv("BRISEL_FAKE_HELPER_STARTED", started.c_str(), 1);
  HelperProgram wrong = fake_helper();
  wrong.digest = std::string(built_in_helper_digest());  // the real helper's digest
  HelperProgram missing{dir_.path() / "brisel-update", wrong.digest};
  for (const HelperProgram& program : {wrong, missing}) {
    SCOPED_TRACE(program.path.string());
    RecordingMenuItem item;
    EXPECT_EQ(check_once(obtain(program), item), std::nullopt);
    EXPECT_EQ(item.changes(), std::vector<std::string>{"text:Update check failed"});
  }
  EXPECT_FALSE(fs::exists(started));
  // The same program with its own digest does run.
  RecordingMenuItem item;
  EXPECT_EQ(check_once(obtain(fake_helper()), item), "0.1.8");
  EXPECT_TRUE(fs::exists(started));
  ::unsetenv("BRISEL_FAKE_HELPER_STARTED");
}

// The helper is run from the bytes that were checked: replacing the file once the check has read
// it changes nothing.
TEST_F(HelperFailuresTest, TheBytesThatWereCheckedAreTheOnesThatRun) {
  const fs::path copy = dir_.path() / "brisel-update";
  fs::copy_file(BRISEL_FAKE_UPDATE_HELPER, copy);
  HelperProgram program{copy, fake_helper().digest};
  ::setenv("BRISEL_FAKE_HELPER", "hang", 1);
  const fs::path started = dir_.path() / "started";
  ::setenv("BRISEL_FAKE_HELPER_STARTED", started.c_str(), 1);
  auto checked = std::async(std::launch::async, [&] {
    RecordingMenuItem item;
    return check_once(obtain(program), item);
  });
  // Once the checked copy runs, the file is replaced by a script that would offer.
  for (int i = 0; i < 6000 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started));
  fs::remove(copy);
  testing::write_file(copy, "#!/bin/sh\nprintf 'brisel-update 1\\noutcome offer\\n'\n");
  fs::permissions(copy, fs::perms::owner_all);
  EXPECT_EQ(checked.get(), std::nullopt);  // the hang's bound, not the script's offer
  // From now on the file does not match: it never runs.
  RecordingMenuItem item;
  EXPECT_EQ(check_once(obtain(program), item), std::nullopt);
  EXPECT_EQ(testing::read_file(started).size(), testing::read_file(started).find('\n') + 1);
  ::unsetenv("BRISEL_FAKE_HELPER_STARTED");
}

// A hanging helper holds the check task's thread only: a stop ends it at once, long before the
// run's bound.
TEST_F(HelperFailuresTest, AStopEndsAHangingHelperAtOnce) {
  ::setenv("BRISEL_FAKE_HELPER", "hang", 1);
  const fs::path started = dir_.path() / "started";
  ::setenv("BRISEL_FAKE_HELPER_STARTED", started.c_str(), 1);
  auto item = std::make_shared<RecordingMenuItem>();
  ThreadGroup threads;
  HelperBounds bounds;  // the program's: two minutes for a check
  ASSERT_TRUE(start_check_task(
      threads, item,
      [program = fake_helper(), request = request_for(dir_.path() / "Brisel"),
       bounds](std::stop_token stop) {
        return UpdateHelper::create(UpdateHelperSettings{program, request, bounds, stop});
      },
      std::chrono::hours(6)));
  for (int i = 0; i < 6000 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started));
  threads.request_stop();
  EXPECT_TRUE(threads.join_for(std::chrono::seconds(60)));
  // The killed helper is gone and was collected.
  pid_t pid = std::stoi(testing::read_file(started));
  EXPECT_NE(::kill(pid, 0), 0);
  ::unsetenv("BRISEL_FAKE_HELPER_STARTED");
}

}  // namespace
}  // namespace brisel::update
