#include "platform/linux/tray/timeout.h"

#include <utility>

namespace brisel::platform::linux_backend {

void Timeout::start(guint delay_ms, std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  source_ = g_timeout_add(delay_ms, on_fire, this);
}

void Timeout::cancel() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  fire_ = nullptr;
}

gboolean Timeout::on_fire(gpointer self) {
  auto* timeout = static_cast<Timeout*>(self);
  timeout->source_ = 0;
  // Taken out first: the call may start this timeout again, or end its owner.
  std::function<void()> fire = std::move(timeout->fire_);
  timeout->fire_ = nullptr;
  if (fire) fire();
  return G_SOURCE_REMOVE;
}

}  // namespace brisel::platform::linux_backend
