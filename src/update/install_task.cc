#include "update/install_task.h"

#include <system_error>
#include <thread>

#include "update/relaunch.h"
#include "update/updater_settings.h"

namespace brisel::update {

InstallOutcome run_install(const InstallSteps& steps, std::atomic<bool>& running) {
  if (running.exchange(true)) return InstallOutcome::busy;
  auto outcome = [&]() {
    auto updater = steps.obtain();
    if (!updater) return InstallOutcome::no_updater;
    auto offer = updater->check();
    if (!offer || !offer->has_value()) return InstallOutcome::no_offer;
    if (!updater->download_and_install(**offer)) return InstallOutcome::install_failed;
    if (steps.request_restart()) return InstallOutcome::restart_requested;
    // The event loop has ended already: its exit path has run, so start the new version now.
    (void)steps.relaunch(updater->executable());
    return InstallOutcome::relaunch_failed;
  }();
  if (outcome != InstallOutcome::restart_requested && outcome != InstallOutcome::relaunch_failed) {
    running.store(false);
  }
  return outcome;
}

void install_update(std::shared_ptr<platform::App> app) {
  static std::atomic<bool> running{false};
  try {
    std::thread([app = std::move(app)] {
      InstallSteps steps{
          obtain_updater,
          [&app] { return app && app->request_restart(); },
          relaunch_executable,
      };
      if (run_install(steps, running) == InstallOutcome::restart_requested) {
        // The event loop ends and the shell starts the new version; this thread never resumes.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the click has no effect, like any install that ends early.
  }
}

}  // namespace brisel::update
