// The owner of the background work: a restart is accepted only while no end of the program was
// asked for, and the end of the process finds the accepted restart's executable.
#include "shell/workers.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/headless_app.h"

namespace brisel::shell {
namespace {

update::ObtainStoppableUpdater no_updater() {
  return [](std::stop_token) { return Result<update::UpdateHelper>(Error{"no updates here"}); };
}

TEST(Workers, ARestartAskedForFirstIsPerformedOnTheExitPath) {
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  Workers workers(app, no_updater());
  EXPECT_TRUE(workers.request_restart("/opt/Brisel/brisel"));
  // The restart itself ends the loop, as a quit would: the exit path then starts the new version.
  EXPECT_EQ(app->exit_requested(), 0);
  EXPECT_FALSE(app->request_exit(0));  // a quit after it does not take the restart back
  EXPECT_EQ(workers.stop(std::chrono::seconds(60)), std::filesystem::path("/opt/Brisel/brisel"));
}

TEST(Workers, ARestartWhileAQuitIsPendingIsRefused) {
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  Workers workers(app, no_updater());
  EXPECT_TRUE(app->request_exit(3));  // "Quit Brisel", a signal or a failed start-up
  EXPECT_FALSE(workers.request_restart("/opt/Brisel/brisel"));
  EXPECT_EQ(app->exit_requested(), 3);  // the end already asked for stands
  EXPECT_EQ(workers.stop(std::chrono::seconds(60)), std::nullopt);  // the process just ends
}

}  // namespace
}  // namespace brisel::shell
