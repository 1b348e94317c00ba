#pragma once
// Bringing a window forward with the activation token of the click or launch that asked for it.
// On Wayland a compositor lets a window take the focus only with a token it issued
// (xdg-activation); GDK hands the display's startup notification id over as that token on the
// next present of a window. On X11 the window's own startup id serves (GtkAppWindow).

#include <functional>
#include <string>

namespace brisel::platform::linux_backend {

// UI thread. Runs `present` (which shows and focuses a window, or not) with `token` offered to
// the display for that present, then withdraws what is left of it, so that a token no window
// used never reaches a later, unrelated present. An empty token, or a display that takes none
// (X11, none at all), just runs `present`.
void present_with_activation_token(const std::string& token, const std::function<void()>& present);

}  // namespace brisel::platform::linux_backend
