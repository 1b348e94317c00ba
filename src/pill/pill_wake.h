#pragma once
// Requests to the pill thread from other threads, and the thread's wait between polls, which a
// request cuts short.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brisel {

class PillWake {
 public:
  // Any thread: asks the pill thread to run the cockpit switch again (requests coalesce).
  void request_cockpit_switch() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      switch_requested_ = true;
    }
    changed_.notify_all();
  }

  // The pill thread: waits up to `timeout`; true, and the request taken, when a switch was asked.
  bool wait_for_switch_request(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return switch_requested_; });
    const bool requested = switch_requested_;
    switch_requested_ = false;
    return requested;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool switch_requested_ = false;
};

}  // namespace brisel
