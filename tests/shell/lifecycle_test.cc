// The window and application events of the start-up spine.

#include "shell/lifecycle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform_fakes.h"

namespace brisel::shell {
namespace {

class RecordingWindow final : public platform::Window {
 public:
  RecordingWindow() : Window(std::make_shared<testing::InlineUiThread>()) {}
  const std::string& label() const override { return label_; }
  std::string page_url() const override { return {}; }
  int hides = 0;
  bool hide_fails = false;

 protected:
  bool navigate_impl(const std::string&) override { return true; }
  bool show_impl() override { return true; }
  bool hide_impl() override {
    ++hides;
    return !hide_fails;
  }
  bool focus_impl() override { return true; }

 private:
  std::string label_ = "main";
};

TEST(HandleWindowEvent, CloseHidesTheWindowAndIsRefused) {
  RecordingWindow window;
  EXPECT_FALSE(handle_window_event(window));
  EXPECT_EQ(window.hides, 1);
}

TEST(HandleWindowEvent, CloseIsRefusedEvenWhenHidingFails) {
  RecordingWindow window;
  window.hide_fails = true;
  EXPECT_FALSE(handle_window_event(window));
  EXPECT_EQ(window.hides, 1);
}

TEST(HandleRunEvent, ExitKillsTheDaemonThisProcessStarted) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  Daemon daemon;
  daemon.child = ChildHandle{child};
  handle_run_event(daemon);
  EXPECT_FALSE(daemon.child.has_value());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(HandleRunEvent, WithABoundTheKilledDaemonIsGoneOnReturn) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  Daemon daemon;
  daemon.child = ChildHandle{child};
  handle_run_event(daemon, kDaemonGoneBound);
  EXPECT_FALSE(daemon.child.has_value());
  // Already collected: the process is gone, not even a zombie is left.
  errno = 0;
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(HandleRunEvent, ExitWithoutADaemonDoesNothing) {
  Daemon daemon;
  handle_run_event(daemon);
  EXPECT_FALSE(daemon.child.has_value());
}

}  // namespace
}  // namespace brisel::shell
