#include "platform/linux/toolkit/activation_token.h"

#include <unistd.h>

#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace brisel::platform::linux_backend {
namespace {

// The token of the action running now on the UI thread; empty outside one.
std::string& current_token() {
  static std::string token;
  return token;
}

}  // namespace

void with_activation_token(const std::string& token, const std::function<void()>& act) {
  std::string outer = std::exchange(current_token(), token);
  if (act) act();
  current_token() = std::move(outer);
}

std::string x11_time_token(std::uint32_t time) {
  if (time == 0) return {};
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    const char* program = g_get_prgname();
    return std::string(program != nullptr ? program : "program") + "-" + std::to_string(getpid()) +
           "-click_TIME" + std::to_string(time);
  }
#endif
  return {};
}

void present_window(GtkWindow* window) {
  const std::string token = std::exchange(current_token(), std::string());
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  bool offered = false;
  if (!token.empty()) {
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      // GDK activates the window through xdg-activation with it on the present's focus request
      // (or its map); it copies the text.
      gdk_wayland_display_set_startup_notification_id(display, token.c_str());
      offered = true;
    }
#endif
    // Elsewhere (X11) the window's startup id: GTK takes the time after "_TIME" as the user's
    // last interaction and sets _NET_STARTUP_ID on the window, which the window manager answers
    // by activating it with the launch's time.
    if (!offered) gtk_window_set_startup_id(window, token.c_str());
  }
  gtk_window_present(window);
#ifdef GDK_WINDOWING_WAYLAND
  if (offered) gdk_wayland_display_set_startup_notification_id(display, nullptr);
#endif
}

}  // namespace brisel::platform::linux_backend
