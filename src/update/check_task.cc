#include "update/check_task.h"

#include "base/stop_wait.h"
#include "update/packaged_install.h"

namespace brisel::update {

std::string offer_text(std::string_view version) {
  return "Install update " + std::string(version) + " and restart";
}

std::optional<std::string> check_once(const ObtainUpdater& obtain, platform::MenuItem& item,
                                      bool offer_shown) {
  auto updater = obtain();
  auto offer = updater ? updater->check() : Result<std::optional<Offer>>(Error{updater.error()});
  if (offer && offer->has_value()) {
    const std::string& version = (*offer)->version;
    // Text first, then the enabled state; a failure of either is ignored.
    (void)item.set_text(offer_text(version));
    (void)item.set_enabled(true);
    return version;
  }
  // An offer on display stays; otherwise the item says what this check found, never more.
  if (!offer_shown) (void)item.set_text(offer ? kUpToDateText : kCheckFailedText);
  return std::nullopt;
}

void run_check_loop(platform::MenuItem& item, const ObtainUpdater& obtain,
                    const std::function<bool()>& wait_next) {
  bool offer_shown = false;
  do {
    offer_shown = check_once(obtain, item, offer_shown).has_value() || offer_shown;
  } while (wait_next());
}

bool start_check_task(ThreadGroup& threads, std::shared_ptr<platform::MenuItem> item,
                      ObtainStoppableUpdater obtain, std::chrono::steady_clock::duration interval,
                      std::function<void()> before_first_check) {
  if (!item) return false;
  return threads.start([item = std::move(item), obtain = std::move(obtain), interval,
                        before_first_check = std::move(before_first_check)](std::stop_token stop) {
    if (before_first_check) before_first_check();
    run_check_loop(
        *item, [&obtain, &stop] { return obtain(stop); },
        [&stop, interval] { return sleep_unless_stopped(stop, interval); });
  });
}

void watch_for_updates(ThreadGroup& threads, std::shared_ptr<platform::MenuItem> update_item,
                       ObtainStoppableUpdater obtain) {
  if (!update_item || is_packaged_install()) return;
  auto sweep = [obtain] {
    // Nothing after start-up is reported to the user; a sweep that fails is tried again by the
    // next install and the next start. Without an updater no install can have run.
    if (auto updater = obtain({})) (void)updater->sweep_debris();
  };
  (void)start_check_task(threads, std::move(update_item), std::move(obtain), kUpdateCheckInterval,
                         std::move(sweep));
}

}  // namespace brisel::update
