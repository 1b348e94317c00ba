#pragma once
// The update check task: checks at once and then every kUpdateCheckInterval, and shows an
// offer in the tray menu's "update" item.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"
#include "base/thread_group.h"
#include "platform/platform.h"
#include "update/update_helper.h"

namespace brisel::update {

// The wait between the end of one check and the start of the next.
inline constexpr std::chrono::seconds kUpdateCheckInterval{21600};

using ObtainUpdater = std::function<Result<UpdateHelper>()>;

// "Install update {} and restart" with the version in place of {}.
std::string offer_text(std::string_view version);

// The disabled item's texts: before the first check ends, after a check that found nothing newer,
// and after a check that could not complete. "Up to date" only ever follows a completed check.
inline constexpr char kCheckingText[] = "Checking for updates\u2026";
inline constexpr char kUpToDateText[] = "Up to date";
inline constexpr char kCheckFailedText[] = "Update check failed";

// One check: obtain an updater, check, and on an offer set the item's text and then enable it.
// Returns the offered version, if any. Without an offer the disabled item says "Up to date" or
// "Update check failed", unless `offer_shown` (an earlier offer stays on display).
std::optional<std::string> check_once(const ObtainUpdater& obtain, platform::MenuItem& item,
                                      bool offer_shown = false);

// Checks at once, then after each `wait_next()` that returns true; ends when it returns false.
void run_check_loop(platform::MenuItem& item, const ObtainUpdater& obtain,
                    const std::function<bool()>& wait_next);

// Obtains an updater whose transfers end on the given stop signal.
using ObtainStoppableUpdater = std::function<Result<UpdateHelper>(std::stop_token)>;

// Runs run_check_loop on a thread of `threads`: updaters are obtained with the group's stop
// signal, and the wait between checks is `interval` unless the group is stopped, which ends the
// task at once (also in the middle of a transfer). False when no thread could be started; the
// item then keeps its text, as after any failed check.
// `before_first_check`, when given, runs on that thread first.
bool start_check_task(ThreadGroup& threads, std::shared_ptr<platform::MenuItem> item,
                      ObtainStoppableUpdater obtain,
                      std::chrono::steady_clock::duration interval = kUpdateCheckInterval,
                      std::function<void()> before_first_check = {});

// The task as the program starts it: nothing on a packaged install; otherwise a thread of
// `threads` first sweeps what an interrupted install left beside the tree the updaters install
// (in the background, off the start-up path), then checks with updaters from `obtain` (the
// program's: obtain_updater) every
// kUpdateCheckInterval until the group stops. The item is the only state it touches; it keeps the
// handle for its whole life.
void watch_for_updates(ThreadGroup& threads, std::shared_ptr<platform::MenuItem> update_item,
                       ObtainStoppableUpdater obtain);

}  // namespace brisel::update
