#pragma once
// One pending call on the UI thread's main context after a delay, owned: it is removed when the
// owner goes or starts another one, so a callback never outlives the object it points into.

#include <glib.h>

#include <functional>

namespace brisel::platform::linux_backend {

class Timeout {
 public:
  Timeout() = default;
  ~Timeout() { cancel(); }
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;

  // Calls `fire` once after `delay_ms`, in place of any call still pending.
  void start(guint delay_ms, std::function<void()> fire);
  void cancel();
  bool pending() const { return source_ != 0; }

 private:
  static gboolean on_fire(gpointer self);

  guint source_ = 0;
  std::function<void()> fire_;
};

}  // namespace brisel::platform::linux_backend
