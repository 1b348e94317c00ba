// The spine's answers to a close request and to the program's end.

#include "shell/lifecycle.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "cockpit/main_window.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"

namespace brisel::shell {
namespace {

// The first two flags set the scene and the last two are the expected outcome. In the cases below
// exactly one of `hidden` and `minimized` is true, so the window is always put away somehow.
struct CloseCase {
  const char* name;
  bool has_tray;
  bool hosted;
  bool hidden;
  bool minimized;
};

class PutAwayInsteadOfClosing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(PutAwayInsteadOfClosing, HidesOnlyWhereATrayCanBringTheWindowBackAndNeverCloses) {
  const CloseCase& c = GetParam();
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  platform::WindowConfig config;
  config.label = cockpit::kMainWindowLabel;
  ASSERT_TRUE(app->create_window(config, {}).ok());
  // One RGBA pixel. It is static so that it stays valid for as long as an image refers to it.
  static const std::uint8_t pixel[4] = {1, 2, 3, 4};
  platform::TrayConfig tray_config;
  tray_config.icons = {platform::Image{1, 1, pixel}};
  // The tray is built in every case. `has_tray` only decides whether the hook below passes it on,
  // so "no_tray_yet" means a null pointer even though a host is set.
  auto tray = platform::create_tray(*app, tray_config, nullptr);
  ASSERT_TRUE(tray.ok()) << tray.error();
  app->tray()->set_host(c.hosted);

  // The close goes through the hook as the close button's would, on the application's loop.
  auto window = app->window(cockpit::kMainWindowLabel);
  // Starts as true so that the test also fails if set-up never runs and the close is never asked
  // for.
  bool closed = true;
  platform::AppHooks hooks;
  hooks.close_requested = [&](platform::Window& asking) {
    return put_away_instead_of_closing(asking, c.has_tray ? tray->get() : nullptr);
  };
  hooks.setup = [&](platform::App&) -> Status {
    closed = app->request_close(*window);
    // Ends the loop with code 0, which is what `run` must then return.
    app->request_exit(0);
    return Ok{};
  };
  EXPECT_EQ(app->run(std::move(hooks)), 0);
  EXPECT_FALSE(closed) << "the close was let through";
  EXPECT_EQ(!window->visible(), c.hidden);
  EXPECT_EQ(window->minimized(), c.minimized);
}

// Each case's name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutAwayInsteadOfClosing,
    ::testing::Values(CloseCase{"a_tray_host_shows_the_item", true, true, true, false},
                      CloseCase{"no_tray_host", true, false, false, true},
                      CloseCase{"no_tray_yet", false, true, false, true}),
    [](const ::testing::TestParamInfo<CloseCase>& test) { return std::string(test.param.name); });

// A child process that waits until it is killed: the stand-in for the agent daemon.
pid_t waiting_child() {
  // The child leaves through `_exit`, so it never runs the test program's exit handlers or flushes
  // its copied output buffers.
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  return child;
}

TEST(EndDaemonWithProgram, KillsTheDaemonThisProcessStarted) {
  const pid_t child = waiting_child();
  ASSERT_GE(child, 0);
  agent::Daemon daemon;
  daemon.child = ChildHandle{child};
  end_daemon_with_program(daemon);
  EXPECT_FALSE(daemon.child.has_value());
  int status = 0;
  // Without a bound the killed child is left for this call to collect. It blocks until the child
  // has died; had the child been collected already, it would return -1.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(EndDaemonWithProgram, WithABoundTheKilledDaemonIsGoneOnReturn) {
  const pid_t child = waiting_child();
  ASSERT_GE(child, 0);
  agent::Daemon daemon;
  daemon.child = ChildHandle{child};
  end_daemon_with_program(daemon, kDaemonGoneBound);
  EXPECT_FALSE(daemon.child.has_value());
  // Already collected: the process is gone, not even a zombie is left.
  errno = 0;
  // WNOHANG keeps the test from hanging: a child that is still running would give 0 here, not -1.
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace brisel::shell
