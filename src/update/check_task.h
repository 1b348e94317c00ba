#pragma once
// The update check task: checks at once and then every UPDATE_CHECK_INTERVAL, and shows an
// offer in the tray menu's "update" item.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/platform.h"
#include "update/updater.h"

namespace brisel::update {

// The wait between the end of one check and the start of the next.
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21600};

using ObtainUpdater = std::function<Result<Updater>()>;

// "Install update {} and restart" with the version in place of {}.
std::string offer_text(std::string_view version);

// One check: obtain an updater, check, and on an offer set the item's text and then enable it.
// Returns the offered version, if any. Failures change nothing.
std::optional<std::string> check_once(const ObtainUpdater& obtain, platform::MenuItem& item);

// Checks at once, then after each `wait_next()` that returns true; ends when it returns false.
void run_check_loop(platform::MenuItem& item, const ObtainUpdater& obtain, const std::function<bool()>& wait_next);

// Runs `before_first_check` (when given) and then run_check_loop on a new detached thread;
// returns at once.
void start_check_task(std::shared_ptr<platform::MenuItem> item, ObtainUpdater obtain,
                      std::function<bool()> wait_next, std::function<void()> before_first_check = {});

// The task as the program starts it: on a packaged install it ends at once; otherwise a detached
// thread first sweeps what an interrupted install left beside the installed tree (off the
// start-up path), then checks with the built-in settings and sleeps UPDATE_CHECK_INTERVAL between checks for
// the life of the process (a detached sleeping thread does not keep the process from ending).
// The item is the only state it touches; it keeps the handle for its whole life.
void watch_for_updates(std::shared_ptr<platform::MenuItem> update_item);

}  // namespace brisel::update
