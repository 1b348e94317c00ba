/*
 * Blocks a thread on a condition variable that takes the stop token itself, so no polling is
 * needed to notice a stop. In WakeSignal, notify() leaves a flag behind under the mutex, so a
 * notification sent before the wait begins still ends it; a wait that returns true resets the
 * flag.
 */
#include "base/stop_wait.h"

namespace brisel {

bool sleep_unless_stopped(const std::stop_token& stop,
                          std::chrono::steady_clock::duration duration) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  // The stop_token overload wakes the wait when a stop is requested; the predicate is the stop.
  return !never_notified.wait_for(lock, stop, duration, [] { return false; }) &&
         !stop.stop_requested();
}

void WakeSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    notified_ = true;
  }
  changed_.notify_all();
}

void WakeSignal::clear() {
  std::lock_guard lock(mutex_);
  notified_ = false;
}

bool WakeSignal::wait_until(const std::stop_token& stop,
                            std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, stop, deadline, [this] { return notified_; })) return false;
  // The flag and a stop can both be set when the wait returns. The stop wins, and the notification
  // stays unconsumed.
  if (stop.stop_requested()) return false;
  notified_ = false;
  return true;
}

}  // namespace brisel
