#include "update/check_task.h"

#include <system_error>
#include <thread>

#include "update/packaged_install.h"
#include "update/updater_settings.h"

namespace brisel::update {

std::string offer_text(std::string_view version) {
  return "Install update " + std::string(version) + " and restart";
}

std::optional<std::string> check_once(const ObtainUpdater& obtain, platform::MenuItem& item) {
  auto updater = obtain();
  if (!updater) return std::nullopt;
  auto offer = updater->check();
  if (!offer || !offer->has_value()) return std::nullopt;
  const std::string& version = (*offer)->version;
  // Text first, then the enabled state; a failure of either is ignored.
  (void)item.set_text(offer_text(version));
  (void)item.set_enabled(true);
  return version;
}

void run_check_loop(platform::MenuItem& item, const ObtainUpdater& obtain, const std::function<bool()>& wait_next) {
  do {
    check_once(obtain, item);
  } while (wait_next());
}

void start_check_task(std::shared_ptr<platform::MenuItem> item, ObtainUpdater obtain,
                      std::function<bool()> wait_next, std::function<void()> before_first_check) {
  try {
    std::thread([item = std::move(item), obtain = std::move(obtain), wait_next = std::move(wait_next),
                 before_first_check = std::move(before_first_check)] {
      if (before_first_check) before_first_check();
      run_check_loop(*item, obtain, wait_next);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no checks: the item keeps its text, as after any failed check.
  }
}

void watch_for_updates(std::shared_ptr<platform::MenuItem> update_item) {
  if (!update_item || is_packaged_install()) return;
  start_check_task(std::move(update_item), obtain_updater, [] {
    std::this_thread::sleep_for(UPDATE_CHECK_INTERVAL);
    return true;
  }, [] {
    // After start-up, in the background. Nothing after start-up is reported to the user; a sweep
    // that fails is tried again by the next install and the next start.
    (void)sweep_installed_tree();
  });
}

}  // namespace brisel::update
