#include "pill/pill_loop.h"

#include <string_view>

#include "pill/pill_apply.h"
#include "probe/probe.h"

namespace brisel {

std::optional<PillReport> poll_pill_once(const PillLoopState& state, const std::stop_token& stop) {
  std::optional<std::string> answer =
      probe_agent(state.port, "/pill", std::string_view(state.pill_token), stop);
  if (stop.stop_requested()) return std::nullopt;
  PillReport report = build_pill_report(answer);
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
    if (!asked) next_regular = Clock::now() + interval;
  }
}

void run_pill_loop(PillLoopState state, const std::stop_token& stop, PillRequests& requests) {
  const auto switch_now = [&] {
    cockpit::switch_to_cockpit(*state.app, state.agent_paths, state.port, state.health_wait, stop,
                               state.daemon);
  };
  switch_now();
  PillChanges changes;
  run_poll_cadence(stop, requests.wake, kPillPollInterval, [&] {
    if (requests.cockpit_switch.exchange(false)) switch_now();
    if (stop.stop_requested()) return;
    const std::optional<PillReport> report = poll_pill_once(state, stop);
    if (!report) return;  // stopped
    const std::vector<PillEvent> events = changes.next(*report);
    if (!events.empty() && state.on_changes) state.on_changes(events);
  });
}

}  // namespace brisel
