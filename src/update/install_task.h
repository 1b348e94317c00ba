#pragma once
// The install task, started by a click on the "update" item: a fresh check, download, verify,
// install, restart. Two installs never run at once: a click while one runs is ignored.

#include <atomic>
#include <functional>
#include <memory>

#include "base/result.h"
#include "platform/platform.h"
#include "update/check_task.h"

namespace brisel::update {

enum class InstallOutcome {
  busy,               // another install was running; this one did nothing
  no_updater,         // the updater could not be obtained
  no_offer,           // the check failed or found nothing newer
  install_failed,     // download, verification or installation failed; nothing changed
  restart_requested,  // installed; the event loop was asked to end and restart
  relaunch_failed,    // installed; the loop had ended and starting the executable failed
};

struct InstallSteps {
  ObtainUpdater obtain;
  // Asks the event loop to end and the program to start again; false when the loop has ended.
  std::function<bool()> request_restart;
  // Starts the new executable in place of this process; returns only on failure.
  std::function<Status(const std::filesystem::path& executable)> relaunch;
};

// One install, on the calling thread. `running` guards against a concurrent install: while it is
// true the call returns `busy`. It is released when the install ends without effect, and kept
// after a successful install (the process is about to restart).
InstallOutcome run_install(const InstallSteps& steps, std::atomic<bool>& running);

// The task as the menu starts it: runs on its own detached thread; the caller does not wait. After
// a delivered restart request the thread sleeps until the process ends.
void install_update(std::shared_ptr<platform::App> app);

}  // namespace brisel::update
