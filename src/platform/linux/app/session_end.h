#pragma once
// The ends of the session that the program takes as a quit: SIGTERM, SIGINT, SIGHUP (the terminal
// or the session closes), SIGQUIT, and the loss of the X display (as at logout), which the
// toolkit would otherwise answer by ending the process at once, without the program's exit path.

#include <glib.h>

#include <functional>

namespace brisel::platform::linux_backend {

// Removes the socket the accessibility bridge makes for this process in the user's runtime folder
// (at-spi2-socket-<pid>, while an assistive technology uses it), which its exit handler would
// remove: the program ends without exit handlers. Only a socket of this user's, named for this
// process.
void remove_accessibility_socket();

class SessionEndWatch {
 public:
  // UI thread, after the toolkit has opened its display. `on_signal` runs on the UI thread from
  // the main loop for each of the signals. `on_display_lost` runs inside the toolkit when the X
  // display's connection is gone; nothing of the window system may be used from there on, and it
  // must end the process itself (if it returns, the process ends with status 1).
  SessionEndWatch(std::function<void()> on_signal, std::function<void()> on_display_lost);
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  static gboolean on_unix_signal(gpointer self);
  static gboolean on_quit_pipe(gint fd, GIOCondition condition, gpointer self);

  std::function<void()> on_signal_;
  std::function<void()> on_display_lost_;
  guint sources_[4] = {0, 0, 0, 0};
};

}  // namespace brisel::platform::linux_backend
