#pragma once
// The program's spine: start-up, the one-time set-up, the window and application events.

#include <memory>

#include "agent/daemon.h"
#include "base/result.h"
#include "platform/platform.h"

namespace brisel::shell {

// Builds the application from the built-in configuration and runs its event loop on the calling
// (main) thread; returns the process exit code when the loop has ended. The command line is
// passed only to the toolkit and kept for a restart: the program has no options of its own.
int run(int argc, char** argv);

// The one-time set-up, on the UI thread once the loop is ready: the main window, the agent check
// and start, the tray, the background workers. An error ends start-up.
// The tray it builds is kept in `tray`, for the window's close.
Status setup_app(const std::shared_ptr<platform::App>& app, Daemon& daemon, std::shared_ptr<platform::Tray>& tray);

// A window asks to close, and the close is refused. The window is hidden while a tray host shows
// the tray, from where "Open cockpit" brings it back; with no host (or no tray yet) it is
// minimised instead, so it stays reachable from the taskbar. Failures are ignored.
bool handle_window_event(platform::Window& window, const platform::Tray* tray);

// The event loop has ended: the daemon this process started is killed.
void handle_run_event(Daemon& daemon);

}  // namespace brisel::shell
