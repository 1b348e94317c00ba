// The window and application events of the start-up spine.

#include "shell/lifecycle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "cockpit/main_window.h"
#include "platform_fakes.h"

namespace brisel::shell {
namespace {

// Counts the calls that reach the hide and minimize hooks. The inline UI thread runs posted work
// at once, so the counts are final when the handler under test returns.
class RecordingWindow final : public platform::Window {
 public:
  RecordingWindow() : Window(std::make_shared<testing::InlineUiThread>()) {}
  const std::string& label() const override { return label_; }
  std::string page_url() const override { return {}; }
  int hides = 0;
  int minimizes = 0;
  bool hide_fails = false;

 protected:
  bool navigate_impl(const std::string&) override { return true; }
  bool show_impl() override { return true; }
  bool hide_impl() override {
    // Counted before the result is decided, so a failing hide still shows up as one attempt.
    ++hides;
    return !hide_fails;
  }
  bool focus_impl() override { return true; }
  bool minimize_impl() override {
    ++minimizes;
    return true;
  }

 private:
  std::string label_ = cockpit::kMainWindowLabel;
};

// A tray whose host comes and goes as the test says.
class HostedTray final : public platform::Tray {
 public:
  explicit HostedTray(bool hosted)
      : Tray(std::make_shared<testing::InlineUiThread>()), hosted_(hosted) {}
  std::shared_ptr<platform::MenuItem> item(std::string_view) const override { return nullptr; }
  bool has_host() const override { return hosted_; }

 protected:
  void set_tooltip_impl(std::string) override {}
  void set_title_impl(std::optional<std::string>) override {}

 private:
  bool hosted_;
};

// One row of the close test: the first three flags set up the situation, the last two numbers are
// the calls expected from it.
struct CloseCase {
  const char* name;
  bool has_tray;
  bool hosted;
  bool hide_fails;
  int hides;
  int minimizes;
};

class HandleWindowEvent : public ::testing::TestWithParam<CloseCase> {};

// The handler answers false, close refused, in each case. A failed hide is not followed by a
// minimize: with a tray host present the row expects one hide and no minimize.
TEST_P(HandleWindowEvent, CloseIsRefusedAndHidesOnlyWhereATrayCanBringTheWindowBack) {
  const CloseCase& c = GetParam();
  RecordingWindow window;
  window.hide_fails = c.hide_fails;
  HostedTray tray(c.hosted);
  // Without a tray the handler gets a null pointer, and the row's hosted flag then has no effect.
  EXPECT_FALSE(handle_window_event(window, c.has_tray ? &tray : nullptr));
  EXPECT_EQ(window.hides, c.hides);
  EXPECT_EQ(window.minimizes, c.minimizes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandleWindowEvent,
    ::testing::Values(CloseCase{"a_tray_host_shows_the_item", true, true, false, 1, 0},
                      CloseCase{"hiding_fails", true, true, true, 1, 0},
                      CloseCase{"no_tray_host", true, false, false, 0, 1},
                      CloseCase{"no_tray_yet", false, false, false, 0, 1}),
    [](const ::testing::TestParamInfo<CloseCase>& test) { return std::string(test.param.name); });

// A child process that waits until it is killed: the stand-in for the agent daemon.
pid_t waiting_child() {
  const pid_t child = ::fork();
  // The child must never return into the test program, or a second copy of it would go on running
  // the tests. _exit also skips the exit handlers and buffered output inherited from the parent.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

TEST(HandleRunEvent, ExitKillsTheDaemonThisProcessStarted) {
  const pid_t child = waiting_child();
  ASSERT_GE(child, 0);
  agent::Daemon daemon;
  // From here the record holds the child, and an empty one after the call means that the handler
  // has let go of it.
  daemon.child = ChildHandle{child};
  handle_run_event(daemon);
  EXPECT_FALSE(daemon.child.has_value());
  int status = 0;
  // Getting the child's id back proves that without a bound the handler kills but does not
  // collect; the test has to reap the process itself.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(HandleRunEvent, WithABoundTheKilledDaemonIsGoneOnReturn) {
  const pid_t child = waiting_child();
  ASSERT_GE(child, 0);
  agent::Daemon daemon;
  daemon.child = ChildHandle{child};
  handle_run_event(daemon, kDaemonGoneBound);
  EXPECT_FALSE(daemon.child.has_value());
  // Already collected: the process is gone, not even a zombie is left.
  errno = 0;
  // WNOHANG keeps a child that is still alive from blocking the test: the call would return 0
  // then, and fail the check. ECHILD says that there is no such child left to wait for.
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(HandleRunEvent, ExitWithoutADaemonDoesNothing) {
  agent::Daemon daemon;
  handle_run_event(daemon);
  EXPECT_FALSE(daemon.child.has_value());
}

}  // namespace
}  // namespace brisel::shell
