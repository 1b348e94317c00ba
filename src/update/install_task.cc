/*
 * Runs one install from check to restart request, either on the calling thread or on one of a
 * thread group. The shared running flag is claimed by an atomic exchange and given back only when
 * nothing was installed.
 */
#include "update/install_task.h"

namespace brisel::update {

InstallOutcome run_install(const InstallSteps& steps, std::atomic<bool>& running) {
  if (running.exchange(true)) return InstallOutcome::busy;
  auto outcome = [&]() {
    auto updater = steps.obtain();
    if (!updater) return InstallOutcome::no_updater;
    auto offer = updater->check();
    if (!offer || !offer->has_value()) return InstallOutcome::no_offer;
    if (!updater->download_and_install(**offer)) return InstallOutcome::install_failed;
    // The restart itself happens on the program's exit path, after the daemon has been stopped.
    return steps.request_restart(updater->executable()) ? InstallOutcome::restart_requested
                                                        : InstallOutcome::restart_refused;
  }();
  // The updater was destroyed when the lambda returned, so the next install cannot overlap with
  // it. The busy case returned earlier and leaves the other install's flag alone.
  if (outcome != InstallOutcome::restart_requested && outcome != InstallOutcome::restart_refused) {
    running.store(false);
  }
  return outcome;
}

bool install_update(ThreadGroup& threads, std::atomic<bool>& running, ObtainStoppableUpdater obtain,
                    RequestRestart request_restart,
                    std::function<void(InstallOutcome)> on_outcome) {
  if (running.load()) return false;  // run_install checks again, atomically
  // running is captured by reference and must outlive the thread. on_outcome is called on that
  // thread, after run_install has settled the flag.
  return threads.start([&running, obtain = std::move(obtain),
                        request_restart = std::move(request_restart),
                        on_outcome = std::move(on_outcome)](std::stop_token stop) {
    InstallSteps steps{[&obtain, &stop] { return obtain(stop); }, request_restart};
    InstallOutcome outcome = run_install(steps, running);
    if (on_outcome) on_outcome(outcome);
  });
}

}  // namespace brisel::update
