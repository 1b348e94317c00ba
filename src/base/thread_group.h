#pragma once
// The owner of a set of background threads: starts them, gives each the group's one stop signal,
// and at the end asks them to stop and joins them within a bound. No thread of the group is ever
// detached while the group lives, so nothing it uses can be destroyed under it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace brisel {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Stops the threads and joins them without a bound.
  ~ThreadGroup();

  // Starts `body` on a new thread with the group's stop signal. False, with nothing started, once
  // a stop was requested or when the system cannot start a thread.
  bool start(std::function<void(std::stop_token)> body);

  // Requests the stop: every wait on the group's token (see base/stop_wait.h) ends at once.
  void request_stop();
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Waits until every thread has ended, at most `bound`, and joins the ones that ended. True when
  // none is left. A thread still running past the bound is left to the end of the process.
  bool join_for(std::chrono::steady_clock::duration bound);

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;
  };
  void join_ended_locked(std::list<Worker>& ended);

  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::list<Worker> workers_;
};

}  // namespace brisel
