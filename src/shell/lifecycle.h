#pragma once
// The program's spine: start-up, the one-time set-up, the window events and the end of the
// process.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_supervisor.h"
#include "agent/daemon.h"
#include "agent/kept_agent_files.h"
#include "base/result.h"
#include "platform/platform.h"
#include "shell/tray_menu.h"
#include "shell/workers.h"

namespace brisel::shell {

// How long the end of the process waits for the background threads to end after the stop
// signal. Their waits end at once; this bounds a probe or agent command that is under way.
inline constexpr std::chrono::seconds kWorkerJoinBound{2};
// How long the end of the process waits for the killed daemon to be gone.
inline constexpr std::chrono::seconds kDaemonGoneBound{2};

// What run() owns for the life of the process.
struct ShellState {
  std::optional<agent::KeptAgentFiles> agent_files;  // as verified at start-up; removed at the end
  // The running agent, its daemon and who holds its port; made once the files are kept.
  std::unique_ptr<agent::AgentSupervisor> supervisor;
  std::shared_ptr<Workers> workers;  // the background threads
  // The tray and its items, held here so that their last reference is dropped on this thread.
  std::optional<TrayHandles> tray;
};

// Builds the application from the built-in configuration, runs its event loop on the calling
// (main) thread, and then ends the process (end_process). Returns only when the application
// cannot be built (1). The command line is passed only to the toolkit and kept for a restart: the
// program has no options of its own.
int run(int argc, char** argv);

// run() with the updaters given: the program passes update::obtain_updater (the built-in update
// settings); the end-to-end tests of updates pass one that reaches their own download site.
int run(int argc, char** argv, update::ObtainStoppableUpdater obtain_updater);

// The one-time set-up, on the UI thread, in two steps (docs/threads.md, "Start-up"). First, once
// the loop is ready, the main window. Then, once the loop has turned (the window's web engine goes
// on starting meanwhile): the agent check and start, the tray, the background workers. An error
// in either ends start-up.
Status setup_window(const std::shared_ptr<platform::App>& app);
Status setup_app(const std::shared_ptr<platform::App>& app, ShellState& state);

// A window asks to close: the close is refused (returns false) and the window put away. It is
// hidden while a tray host shows the tray, from where "Open cockpit" brings it back; with no host
// (or no tray yet) it is minimised instead, so it stays reachable from the taskbar. Failures are
// ignored.
bool put_away_instead_of_closing(platform::Window& window, const platform::Tray* tray);

// The program ends: the daemon this process started is killed, and waited for at most
// `gone_bound` so that it is gone before the process ends or restarts.
void end_daemon_with_program(agent::Daemon& daemon,
                             std::chrono::milliseconds gone_bound = std::chrono::milliseconds(0));

// The end of the process, in this order, after the event loop has ended and its queued UI work
// has been dropped (App::run), or once the display is gone: the daemon is stopped; the program
// leaves the session (its notices still on screen are closed, the toolkit's files in the runtime
// folder removed); the workers are told to stop and joined within
// kWorkerJoinBound; the kept copy of the agent's files is removed; then either the executable of
// an accepted restart replaces the process (with the original command line) or, when there is
// none or it cannot start, the process ends with `code` after the standard streams are flushed,
// without running static destructors. On the UI thread.
[[noreturn]] void end_process(ShellState& state, platform::App& app, int code,
                              const std::vector<std::string>& args);

}  // namespace brisel::shell
