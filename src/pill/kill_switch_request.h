#pragma once
// A kill-switch state that a menu command asked for and the agent has not confirmed: the command
// timed out, or went through the agent's state file. The first poll whose answer shows the
// outcome settles it, so that the user is told that outcome once.

#include <mutex>
#include <optional>

#include "pill/pill_changes.h"
#include "pill/pill_report.h"

namespace brisel::pill {

class PendingKillSwitch {
 public:
  // The command asked for `engaged` and was not confirmed. Any thread.
  void expect(bool engaged);

  // One poll's report: the event that tells the outcome, once it shows. An engaged kill switch
  // settles a kill; a re-arm is settled by the first answer either way, since a re-arm request
  // that was not carried out in time expires and is refused by the agent. On the pill thread.
  std::optional<PillEvent> settle(const PillReport& report);

 private:
  std::mutex mutex_;
  std::optional<bool> wanted_;
};

}  // namespace brisel::pill
