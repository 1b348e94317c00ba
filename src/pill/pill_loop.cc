#include "pill/pill_loop.h"

#include <string_view>
#include <thread>

#include "cockpit/cockpit_switch.h"
#include "pill/pill_apply.h"
#include "pill/pill_report.h"
#include "probe/probe.h"

namespace brisel {

void poll_pill_once(const PillLoopState& state) {
  std::optional<std::string> answer = probe_agent(state.port, "/pill", std::string_view(state.pill_token));
  apply_pill_report(*state.tray, *state.health_item, build_pill_report(answer));
}

void run_pill_loop(PillLoopState state) {
  cockpit::switch_to_cockpit(*state.app, state.agent_paths, state.port);
  for (;;) {
    poll_pill_once(state);
    std::this_thread::sleep_for(kPillPollInterval);
  }
}

}  // namespace brisel
