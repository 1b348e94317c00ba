/*
 * Drives the pill thread: one cockpit switch, then a cadence whose callback serves pending
 * requests before it polls. Other threads set a flag in PillRequests and then notify its wake
 * signal, so the pass that wakes up finds the flag. run_poll_cadence knows only about timing; the
 * restart, the switch and the filtering of events happen in run_pill_loop's callback.
 */
#include "pill/pill_loop.h"

#include <string_view>

#include "agent/agent_launcher.h"
#include "pill/pill_apply.h"
#include "probe/probe.h"

namespace brisel::pill {

std::optional<PillReport> poll_pill_once(const PillLoopState& state, const std::stop_token& stop) {
  std::optional<std::string> answer =
      probe::probe_agent(state.port, "/pill", std::string_view(state.pill_token), stop);
  // Checked before the report is built, since a probe cut short by the stop would otherwise be
  // shown as an offline agent.
  if (stop.stop_requested()) return std::nullopt;
  PillReport report = build_pill_report(answer);
  // An answer outranks the daemon's end: while any agent answers on the port, the exit status is
  // not even asked for.
  if (!report.answered && state.daemon != nullptr) {
    if (const std::optional<int> status = agent::owned_daemon_exit_status(*state.daemon))
      mark_agent_exited(report, agent::describe_wait_status(*status));
  }
  report.restart_needed = state.installed_changed && state.installed_changed();
  apply_pill_report(*state.tray, *state.health_item, report);
  return report;
}

void run_poll_cadence(const std::stop_token& stop, WakeSignal& poll_now,
                      std::chrono::steady_clock::duration interval,
                      const std::function<void()>& poll) {
  using Clock = std::chrono::steady_clock;
  if (stop.stop_requested()) return;
  poll_now.clear();  // a request made before the first poll is answered by it
  poll();
  Clock::time_point next_regular = Clock::now() + interval;
  for (;;) {
    const bool asked = poll_now.wait_until(stop, next_regular);
    if (stop.stop_requested()) return;
    poll();
    // With a 30-second interval and a regular poll that ended at 0 s, a request at 10 s polls then
    // and leaves the next regular poll at 30 s.
    if (!asked) next_regular = Clock::now() + interval;
  }
}

void run_pill_loop(PillLoopState state, const std::stop_token& stop, PillRequests& requests) {
  // Captures the state by reference, so a later switch uses the port and token replaced below.
  const auto switch_now = [&] {
    cockpit::switch_to_cockpit(*state.app, state.agent_paths, state.port, state.health_wait, stop,
                               state.daemon, state.pill_token);
  };
  switch_now();
  PillChanges changes;
  run_poll_cadence(stop, requests.wake, kPillPollInterval, [&] {
    // The exchange takes the request before the work starts; one made meanwhile stays set for the
    // next pass.
    if (requests.start_again.exchange(false) && state.daemon != nullptr) {
      if (std::optional<agent::AgentSettings> settings = cockpit::start_agent_again(
              *state.app, state.agent_paths, *state.daemon, state.splash_url)) {
        // The settings may have been mended since: the port and token are read afresh.
        state.port = settings->port;
        state.pill_token = settings->pill_token;
        changes.agent_restarted();
        if (state.on_agent_started) state.on_agent_started();
        // Makes the check below switch to the cockpit even if the request did not ask for it.
        requests.cockpit_switch = true;
      }
    }
    if (requests.cockpit_switch.exchange(false)) switch_now();
    if (stop.stop_requested()) return;
    const std::optional<PillReport> report = poll_pill_once(state, stop);
    if (!report) return;  // stopped
    std::vector<PillEvent> events = changes.next(*report);
    // A kill or re-arm that a menu command has told the user about is not told again.
    const int announced = requests.announced_kill_switch.exchange(-1);
    // next() has already stored the new state, so an event erased here does not come back with a
    // later poll.
    std::erase_if(events, [announced](const PillEvent& event) {
      return (event.change == PillChange::kill_switch_engaged && announced == 1) ||
             (event.change == PillChange::rearmed && announced == 0);
    });
    if (!events.empty() && state.on_changes) state.on_changes(events);
  });
}

}  // namespace brisel::pill
