#pragma once
// Waits that end early: on the owner's stop signal (std::stop_token), and for WakeSignal also on
// a request to act now. Background threads wait only through these, so that the end of the
// process never waits out a sleep.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brisel {

// Sleeps for `duration` unless a stop is requested first. True when the whole duration passed,
// false when stopped (at once when the stop was requested before the call).
bool sleep_unless_stopped(const std::stop_token& stop,
                          std::chrono::steady_clock::duration duration);

// A wake-up for one waiting thread: notify() from any thread ends the current or the next wait.
// Notifications do not queue: several before a wait count as one.
class WakeSignal {
 public:
  void notify();
  // Forgets a notification that no wait has consumed yet.
  void clear();

  // Waits until `deadline`, a notification or a stop, whichever comes first. True when woken by a
  // notification (which is consumed), false at the deadline or on a stop.
  bool wait_until(const std::stop_token& stop, std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool notified_ = false;
};

}  // namespace brisel
