#include "base/thread_group.h"

#include <system_error>
#include <utility>

namespace brisel {

ThreadGroup::~ThreadGroup() {
  request_stop();
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (Worker& worker : all) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

bool ThreadGroup::start(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return false;
  // Threads that have ended since the last start are joined here, so a long-lived group holds
  // only the threads that still run.
  std::list<Worker> ended;
  join_ended_locked(ended);
  auto& worker = workers_.emplace_back();
  try {
    // The thread marks its own entry as ended; the entry lives until it is joined.
    worker.thread = std::thread([this, &worker, body = std::move(body), token = stop_.get_token()] {
      body(token);
      {
        std::lock_guard ended_lock(mutex_);
        worker.ended = true;
      }
      ended_cv_.notify_all();
    });
  } catch (const std::system_error&) {
    workers_.pop_back();
    return false;
  }
  return true;
}

void ThreadGroup::join_ended_locked(std::list<Worker>& ended) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), workers_, it);
    it = next;
  }
  // An ended thread has only its return left to run; joining it under the lock is short.
  for (Worker& worker : ended) worker.thread.join();
}

void ThreadGroup::request_stop() {
  stop_.request_stop();
}

bool ThreadGroup::join_for(std::chrono::steady_clock::duration bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::unique_lock lock(mutex_);
  ended_cv_.wait_until(lock, deadline, [this] {
    for (const Worker& worker : workers_) {
      if (!worker.ended) return false;
    }
    return true;
  });
  std::list<Worker> ended;
  join_ended_locked(ended);
  return workers_.empty();
}

}  // namespace brisel
