#include "pill/pill_changes.h"

namespace brisel {

std::vector<PillEvent> PillChanges::next(const PillReport& report) {
  std::vector<PillEvent> events;
  const bool first = !seen_;
  seen_ = true;
  if (!report.answered) {
    if (!first && answered_) events.push_back({PillChange::stopped_answering, {}});
    answered_ = false;
    return events;  // what the agent last said stays the reference for its return
  }
  const std::optional<std::string> problem = report.problem;
  if (first || !answered_) {
    if (!first) events.push_back({PillChange::answering_again, problem.value_or("")});
  } else if (report.kill_switch && kill_switch_ && *report.kill_switch != *kill_switch_) {
    events.push_back(
        {*report.kill_switch ? PillChange::kill_switch_engaged : PillChange::rearmed, {}});
  } else if (problem && !problem_) {
    events.push_back({PillChange::problem_appeared, *problem});
  } else if (!problem && problem_) {
    events.push_back({PillChange::problem_cleared, {}});
  }
  answered_ = true;
  problem_ = problem;
  if (report.kill_switch) kill_switch_ = report.kill_switch;
  return events;
}

}  // namespace brisel
