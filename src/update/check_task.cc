#include "update/check_task.h"

#include "base/stop_wait.h"
#include "update/packaged_install.h"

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

bool start_check_task(ThreadGroup& threads, std::shared_ptr<platform::MenuItem> item, ObtainStoppableUpdater obtain,
                      std::chrono::steady_clock::duration interval) {
  if (!item) return false;
  return threads.start([item = std::move(item), obtain = std::move(obtain), interval](std::stop_token stop) {
    run_check_loop(
        *item, [&obtain, &stop] { return obtain(stop); },
        [&stop, interval] { return sleep_unless_stopped(stop, interval); });
  });
}

void watch_for_updates(ThreadGroup& threads, std::shared_ptr<platform::MenuItem> update_item,
                       ObtainStoppableUpdater obtain) {
  if (!update_item || is_packaged_install()) return;
  (void)start_check_task(threads, std::move(update_item), std::move(obtain));
}

}  // namespace brisel::update
