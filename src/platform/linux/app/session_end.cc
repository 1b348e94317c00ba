#include "platform/linux/app/session_end.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brisel::platform::linux_backend {
namespace {

// SIGQUIT is not one of the signals GLib watches: its handler writes a byte that the loop reads.
int quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 'q';
  (void)!::write(quit_pipe[1], &byte, 1);
  errno = saved;
}

// The one watch whose display handler runs: Xlib calls a plain function.
SessionEndWatch* display_watch = nullptr;
std::function<void()>* display_lost = nullptr;

// In place of the toolkit's own handler, which ends the process at once.
int on_display_io_error(Display*) {
  if (display_lost != nullptr && *display_lost) (*display_lost)();
  std::_Exit(1);  // the program's exit path returned, or there was none
}

}  // namespace

void remove_accessibility_socket() {
  const std::string socket =
      std::string(g_get_user_runtime_dir()) + "/at-spi2-socket-" + std::to_string(::getpid());
  struct stat info {};
  if (::lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
    return;
  (void)::unlink(socket.c_str());
}

SessionEndWatch::SessionEndWatch(std::function<void()> on_signal,
                                 std::function<void()> on_display_lost)
    : on_signal_(std::move(on_signal)), on_display_lost_(std::move(on_display_lost)) {
  sources_[0] = g_unix_signal_add(SIGTERM, on_unix_signal, this);
  sources_[1] = g_unix_signal_add(SIGINT, on_unix_signal, this);
  sources_[2] = g_unix_signal_add(SIGHUP, on_unix_signal, this);
  if (quit_pipe[0] < 0 && ::pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) quit_pipe[0] = -1;
  if (quit_pipe[0] >= 0) {
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGQUIT, &action, nullptr) == 0)
      sources_[3] = g_unix_fd_add(quit_pipe[0], G_IO_IN, on_quit_pipe, this);
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    display_watch = this;
    display_lost = &on_display_lost_;
    XSetIOErrorHandler(on_display_io_error);
  }
}

SessionEndWatch::~SessionEndWatch() {
  for (const guint source : sources_) {
    if (source != 0) g_source_remove(source);
  }
  if (sources_[3] != 0) ::signal(SIGQUIT, SIG_DFL);
  if (display_watch == this) {
    display_watch = nullptr;
    display_lost = nullptr;
  }
}

gboolean SessionEndWatch::on_unix_signal(gpointer self) {
  static_cast<SessionEndWatch*>(self)->on_signal_();
  return G_SOURCE_CONTINUE;
}

gboolean SessionEndWatch::on_quit_pipe(gint fd, GIOCondition, gpointer self) {
  char bytes[16];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
  static_cast<SessionEndWatch*>(self)->on_signal_();
  return G_SOURCE_CONTINUE;
}

}  // namespace brisel::platform::linux_backend
