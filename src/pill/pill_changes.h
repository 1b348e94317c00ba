#pragma once
// The transitions of the agent's state worth telling the user about, read from successive polls.
// Pure: one poll's report in, the changes since the previous poll out.

#include <optional>
#include <string>
#include <vector>

#include "pill/pill_report.h"

namespace brisel {

enum class PillChange {
  stopped_answering,
  answering_again,
  problem_appeared,  // `problem` holds its text
  problem_cleared,
  kill_switch_engaged,
  rearmed,
};

struct PillEvent {
  PillChange change;
  std::string problem;  // problem_appeared, and answering_again when it came back with one
};

// Coalesces polls into transitions: one event per transition, none while the state is steady,
// none for the first poll (the state at start-up). A kill-switch change is one event, also when
// the agent's problem text changes with it. A problem whose text changes (a growing heartbeat age)
// is the same problem. While the agent does not answer, only its coming back is reported.
class PillChanges {
 public:
  std::vector<PillEvent> next(const PillReport& report);

 private:
  bool seen_ = false;
  bool answered_ = false;
  std::optional<std::string> problem_;
  std::optional<bool> kill_switch_;
};

}  // namespace brisel
