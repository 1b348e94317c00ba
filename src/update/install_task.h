#pragma once
// The install task, started by a click on the "update" item: a fresh check, download, verify,
// install, then a restart request. Two installs never run at once: a click while one runs is
// ignored.

#include <atomic>
#include <filesystem>
#include <functional>

#include "base/result.h"
#include "base/thread_group.h"
#include "update/check_task.h"

namespace brisel::update {

enum class InstallOutcome {
  busy,            // another install was running; this one did nothing
  no_updater,      // the updater could not be obtained
  no_offer,        // the check failed or found nothing newer
  install_failed,  // download, verification or installation failed or was stopped; nothing changed
  restart_requested,  // installed; the program was asked to end and start the new executable
  restart_refused,    // installed; the program was already ending, so the new version starts next
                      // time
};

// Asks the program to end and then start `executable` in place of itself. False when the program
// is already ending (a quit is pending or the event loop has ended): the restart is refused.
using RequestRestart = std::function<bool(const std::filesystem::path& executable)>;

struct InstallSteps {
  ObtainUpdater obtain;
  RequestRestart request_restart;
};

// One install, on the calling thread. `running` guards against a concurrent install: while it is
// true the call returns `busy`. It is released when the install ends without effect, and kept
// after a successful install (the process is about to end).
InstallOutcome run_install(const InstallSteps& steps, std::atomic<bool>& running);

// The task as the menu starts it: run_install on a thread of `threads`, with updaters obtained
// with the group's stop signal, so that stopping the group ends a download or unpacking at once
// (nothing is installed then). The caller does not wait. Returns the thread's start; a click
// while an install runs starts nothing.
bool install_update(ThreadGroup& threads, std::atomic<bool>& running, ObtainStoppableUpdater obtain,
                    RequestRestart request_restart,
                    std::function<void(InstallOutcome)> on_outcome = {});

}  // namespace brisel::update
