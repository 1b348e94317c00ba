#pragma once
// The queue behind UiThread::post: any thread appends work; the UI thread drains it. One wake-up
// of the event loop is outstanding at a time, however many items are queued. Once closed (the
// loop has ended) it refuses new work, and work still queued is destroyed without running.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace brisel::platform {

class PostQueue {
 public:
  // `wake` asks the event loop to call drain() soon; it is called without the lock held and must
  // be safe from any thread. Set once, before the first post.
  void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

  // False, with the work dropped, once the queue is closed.
  bool post(std::function<void()> work);

  // UI thread: runs everything queued so far, in order, and says how much. Work posted while it
  // runs waits for the next wake-up.
  std::size_t drain();

  // Refuses further work and destroys the queued work without running it (outside the lock, so
  // destructors may post, which is then refused).
  void close();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool wake_outstanding_ = false;
  bool closed_ = false;
};

}  // namespace brisel::platform
