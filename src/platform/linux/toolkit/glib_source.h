#pragma once
// The one owner of a GLib source id in this backend: one pending call on the UI thread's main
// context, after a delay or once the loop is idle. It is removed when the owner goes or starts
// another one, so a callback never outlives the object it points into, and no source id is ever
// removed twice or by hand.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace brisel::platform::linux_backend {

class GlibSource {
 public:
  GlibSource() = default;
  ~GlibSource() { cancel(); }
  GlibSource(const GlibSource&) = delete;
  GlibSource& operator=(const GlibSource&) = delete;

  // Calls `fire` once after `delay_ms`, in place of any call still pending.
  void start(guint delay_ms, std::function<void()> fire);
  void start(std::chrono::milliseconds delay, std::function<void()> fire) {
    start(static_cast<guint>(std::clamp<long long>(delay.count(), 0, G_MAXUINT)), std::move(fire));
  }
  // Calls `fire` once when the loop has nothing of higher priority to do (after the frame being
  // drawn has gone out), in place of any call still pending.
  void start_idle(std::function<void()> fire);
  void cancel();
  bool pending() const { return source_ != 0; }

 private:
  static gboolean on_fire(gpointer self);

  guint source_ = 0;
  std::function<void()> fire_;
};

}  // namespace brisel::platform::linux_backend
