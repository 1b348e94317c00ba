#pragma once
// Bringing a window forward with the activation token of the click or launch that asked for it.
// A host hands a token over for a click (ProvideXdgActivationToken), a second launch brings its
// own; the action that follows may present a window. On Wayland a compositor lets a window take
// the focus only with a token it issued (xdg-activation), which GDK sends with the next present
// as the display's startup notification id. On X11 the token is a startup notification id
// carrying the click's time: set on the window (_NET_STARTUP_ID), it lets the window manager
// activate the window as the launch's.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

namespace brisel::platform::linux_backend {

// UI thread. Runs `act` with `token` as the activation token of the window it presents, if it
// presents one (present_window), and forgets the token afterwards: one token serves one action,
// and a token no window used never reaches a later, unrelated present. An empty token changes
// nothing.
void with_activation_token(const std::string& token, const std::function<void()>& act);

// UI thread. On an X11 display, a startup notification id for a user's action at the X server's
// `time` (ending in "_TIME<time>", as launchers make them), for the window that action presents;
// elsewhere, or for time 0, empty (no token). A host that hands over only a click's time (the
// dbusmenu event's timestamp) lets the window come forward as with a launch's token.
std::string x11_time_token(std::uint32_t time);

// UI thread. Shows `window`, raises it and asks for the focus (gtk_window_present), with the
// current action's token when there is one.
void present_window(GtkWindow* window);

}  // namespace brisel::platform::linux_backend
