#include "pill/pill_loop.h"

#include <string_view>

#include "cockpit/cockpit_switch.h"
#include "pill/pill_apply.h"
#include "pill/pill_report.h"
#include "probe/probe.h"

namespace brisel {

void poll_pill_once(const PillLoopState& state) {
  std::optional<std::string> answer = probe_agent(state.port, "/pill", std::string_view(state.pill_token));
  apply_pill_report(*state.tray, *state.health_item, build_pill_report(answer));
}

void run_poll_cadence(const std::stop_token& stop, WakeSignal& poll_now, std::chrono::steady_clock::duration interval,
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

void run_pill_loop(PillLoopState state, const std::stop_token& stop, WakeSignal& poll_now) {
  cockpit::switch_to_cockpit(*state.app, state.agent_paths, state.port, {}, stop);
  run_poll_cadence(stop, poll_now, kPillPollInterval, [&state] { poll_pill_once(state); });
}

}  // namespace brisel
