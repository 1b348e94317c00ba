// The owner of the background work: a restart is accepted only while no end of the program was
// asked for, and the end of the process finds the accepted restart's executable.
#include "shell/workers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace brisel::shell {
namespace {

// An application whose only behaviour is the rule of request_exit (the first request wins), and
// which records the requests it was given.
class EndOnlyApp final : public platform::App {
 public:
  bool is_ui_thread() const override { return false; }
  bool post(std::function<void()>) override { return false; }
  std::string asset_url(std::string_view) const override { return {}; }
  std::string asset_scheme() const override { return {}; }
  std::string asset_host() const override { return {}; }
  Result<std::shared_ptr<platform::Window>> create_window(const platform::WindowConfig&,
                                                          platform::NavigationHandlers) override {
    return Error{"no windows"};
  }
  std::shared_ptr<platform::Window> find_window(std::string_view) const override { return nullptr; }
  bool open_external(const std::string&) override { return false; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  bool request_exit(int code) override {
    ++requests_;
    if (end_requested_.exchange(true)) return false;
    code_ = code;
    return true;
  }
  int run(platform::AppHooks) override { return code_; }

  int requests() const { return requests_; }
  int code() const { return code_; }

 private:
  std::atomic<bool> end_requested_{false};
  std::atomic<int> requests_{0};
  int code_ = -1;
};

update::ObtainStoppableUpdater no_updater() {
  return [](std::stop_token) { return Result<update::UpdateHelper>(Error{"no updates here"}); };
}

TEST(Workers, ARestartAskedForFirstIsPerformedOnTheExitPath) {
  auto app = std::make_shared<EndOnlyApp>();
  Workers workers(app, no_updater());
  EXPECT_TRUE(workers.request_restart("/opt/Brisel/brisel"));
  // The restart itself ends the loop, as a quit would: the exit path then starts the new version.
  EXPECT_EQ(app->requests(), 1);
  EXPECT_EQ(app->code(), 0);
  (void)app->request_exit(0);  // a quit after it does not take the restart back
  EXPECT_EQ(workers.stop(std::chrono::seconds(60)), std::filesystem::path("/opt/Brisel/brisel"));
}

TEST(Workers, ARestartWhileAQuitIsPendingIsRefused) {
  auto app = std::make_shared<EndOnlyApp>();
  Workers workers(app, no_updater());
  EXPECT_TRUE(app->request_exit(0));  // "Quit Brisel", a signal or a failed start-up
  EXPECT_FALSE(workers.request_restart("/opt/Brisel/brisel"));
  EXPECT_EQ(app->requests(), 2);  // the restart asked too, and was turned down
  EXPECT_EQ(workers.stop(std::chrono::seconds(60)), std::nullopt);  // the process just ends
}

}  // namespace
}  // namespace brisel::shell
