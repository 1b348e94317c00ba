#include "pill/kill_switch_request.h"

#include <utility>

namespace brisel::pill {

void PendingKillSwitch::expect(bool engaged) {
  const std::lock_guard<std::mutex> lock(mutex_);
  wanted_ = engaged;
}

std::optional<PillEvent> PendingKillSwitch::settle(const PillReport& report) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!wanted_ || !report.answered || !report.kill_switch) return std::nullopt;
  const bool wanted = *std::exchange(wanted_, std::nullopt);
  if (*report.kill_switch == wanted)
    return PillEvent{wanted ? PillChange::kill_switch_engaged : PillChange::rearmed, {}};
  if (!wanted) return PillEvent{PillChange::rearm_not_carried_out, {}};
  wanted_ = wanted;  // a kill the agent has not applied yet: it has it in its state file
  return std::nullopt;
}

}  // namespace brisel::pill
