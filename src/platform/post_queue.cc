/*
 * Queued work is swapped out whole under the mutex, then run or destroyed without it, so work may
 * itself post.
 */
#include "platform/post_queue.h"

#include <utility>

namespace brisel::platform {

bool PostQueue::post(std::function<void()> work) {
  bool need_wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    pending_.push_back(std::move(work));
    need_wake = !std::exchange(wake_outstanding_, true);
  }
  if (need_wake && wake_) wake_();
  return true;
}

std::size_t PostQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Reset in the same locked step as the swap: a post from running work then finds false and
    // asks for another wake-up.
    wake_outstanding_ = false;
    if (closed_) return 0;
    batch.swap(pending_);
  }
  for (auto& work : batch) work();
  return batch.size();
}

void PostQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(pending_);
  }
  dropped.clear();
}

}  // namespace brisel::platform
