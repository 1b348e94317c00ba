#include "pill/pill_loop.h"

#include <string_view>
#include <thread>

#include "pill/pill_apply.h"
#include "probe/probe.h"

namespace brisel {

PillReport poll_pill_once(const PillLoopState& state) {
  std::optional<std::string> answer = probe_agent(state.port, "/pill", std::string_view(state.pill_token));
  PillReport report = build_pill_report(answer);
  apply_pill_report(*state.tray, *state.health_item, report);
  return report;
}

void run_pill_loop(PillLoopState state) {
  const auto switch_now = [&state] {
    cockpit::switch_to_cockpit(*state.app, state.agent_paths, state.port, state.health_wait, state.daemon.get());
  };
  switch_now();
  PillChanges changes;
  for (;;) {
    const std::vector<PillEvent> events = changes.next(poll_pill_once(state));
    if (!events.empty() && state.on_changes) state.on_changes(events);
    if (state.wake) {
      if (state.wake->wait_for_switch_request(kPillPollInterval)) switch_now();
    } else {
      std::this_thread::sleep_for(kPillPollInterval);
    }
  }
}

}  // namespace brisel
