#include "platform/linux/activation_token.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace brisel::platform::linux_backend {
namespace {

#ifdef GDK_WINDOWING_WAYLAND
GdkDisplay* wayland_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display) ? display : nullptr;
}
#endif

}  // namespace

void present_with_activation_token(const std::string& token,
                                   const std::function<void()>& present) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = token.empty() ? nullptr : wayland_display();
  // GDK takes the id with the next gdk_window_focus (gtk_window_present) and activates the window
  // through xdg-activation with it; it copies the text.
  if (display != nullptr) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
  if (present) present();
  if (display != nullptr) gdk_wayland_display_set_startup_notification_id(display, nullptr);
#else
  (void)token;
  if (present) present();
#endif
}

}  // namespace brisel::platform::linux_backend
