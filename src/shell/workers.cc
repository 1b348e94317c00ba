/*
 * Starts the background jobs on one thread group and carries an accepted restart from the install
 * thread to the exit path. Jobs share the group's stop signal, and the restart path is passed
 * under a mutex, recorded by the install and collected by stop().
 */
#include "shell/workers.h"

#include <cstdio>

namespace brisel::shell {

Status Workers::start_pill_loop(pill::PillLoopState state) {
  // The thread uses this object's request queue through `this`, so the object must outlive the
  // loop.
  bool started = threads_.start([this, state = std::move(state)](std::stop_token stop) mutable {
    pill::run_pill_loop(std::move(state), stop, pill_requests_);
  });
  if (!started) return Error{"cannot start the pill thread"};
  return Ok{};
}

void Workers::start_update_checks(std::shared_ptr<platform::MenuItem> update_item) {
  // Passed by value: the check gets its own copy and obtain_ stays usable for later installs.
  update::watch_for_updates(threads_, std::move(update_item), obtain_);
}

void Workers::start_install() {
  (void)update::install_update(
      threads_, install_running_, obtain_,
      [this](const std::filesystem::path& executable) { return request_restart(executable); },
      [](update::InstallOutcome outcome) {
        if (outcome == update::InstallOutcome::restart_refused) {
          std::fprintf(stderr,
                       "Brisel: the update is installed; the new version starts next time\n");
        }
      });
}

bool Workers::run_menu_command(std::function<void()> command) {
  // The command ignores the stop token, so a stop does not cut it short; only the bound in stop()
  // limits the wait for it.
  return threads_.start([command = std::move(command)](const std::stop_token&) { command(); });
}

bool Workers::request_restart(const std::filesystem::path& executable) {
  {
    // The inner scope frees the mutex before request_exit, so the lock is not held during that
    // call.
    std::lock_guard lock(restart_mutex_);
    restart_ = executable;
  }
  // Recorded first, so the exit path finds it once the loop has ended; taken back when refused.
  if (app_->request_exit(0)) return true;
  std::lock_guard lock(restart_mutex_);
  restart_.reset();
  return false;
}

std::optional<std::filesystem::path> Workers::stop(std::chrono::steady_clock::duration bound) {
  // Signal before joining, or loops asleep between polls or checks would use up the bound.
  threads_.request_stop();
  (void)threads_.join_for(bound);
  // The join may have timed out with an install still running, so the read needs the lock.
  std::lock_guard lock(restart_mutex_);
  return restart_;
}

}  // namespace brisel::shell
