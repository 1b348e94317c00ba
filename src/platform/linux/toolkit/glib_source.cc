/*
 * Holds at most one waiting timeout or idle call, with `source_` at 0 whenever none is waiting.
 */
#include "platform/linux/toolkit/glib_source.h"

#include <utility>

namespace brisel::platform::linux_backend {

void GlibSource::start(guint delay_ms, std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  source_ = g_timeout_add(delay_ms, on_fire, this);
}

void GlibSource::start_idle(std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_fire, this, nullptr);
}

void GlibSource::cancel() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  fire_ = nullptr;
}

gboolean GlibSource::on_fire(gpointer self) {
  auto* source = static_cast<GlibSource*>(self);
  // Cleared before the call: G_SOURCE_REMOVE makes GLib drop this source, so a cancel() or start()
  // inside `fire` must find no id to remove.
  source->source_ = 0;
  // Taken out first: the call may start this source again, or end its owner.
  std::function<void()> fire = std::move(source->fire_);
  source->fire_ = nullptr;
  if (fire) fire();
  return G_SOURCE_REMOVE;
}

}  // namespace brisel::platform::linux_backend
