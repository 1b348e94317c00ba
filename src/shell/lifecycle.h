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
Status setup_app(const std::shared_ptr<platform::App>& app, const std::shared_ptr<Daemon>& daemon);

// A window asks to close: it is hidden (a failure ignored) and the close is refused.
bool handle_window_event(platform::Window& window);

// The event loop has ended: the daemon this process started is killed.
void handle_run_event(Daemon& daemon);

}  // namespace brisel::shell
