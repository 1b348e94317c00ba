/*
 * Compares each poll's report with what earlier polls left in the members, and returns the events
 * worth telling. Silent polls leave through their own branch, before the comparisons of problem
 * and kill switch, which need an answer.
 */
#include "pill/pill_changes.h"

namespace brisel::pill {

std::vector<PillEvent> PillChanges::next(const PillReport& report) {
  std::vector<PillEvent> events;
  const bool first = !seen_;
  seen_ = true;
  // Independent of the chains below, so this event can come together with one of theirs.
  if ((report.restart_needed || report.removed) && !restart_told_) {
    restart_told_ = true;
    events.push_back({report.removed ? PillChange::removed : PillChange::restart_needed, {}});
  }
  if (!report.answered) {
    if (report.port_taken) {
      if (!taken_told_) events.push_back({PillChange::port_taken, *report.port_taken});
      taken_told_ = true;
      exited_ = true;  // the end of ours, if it comes, is what this explains
    } else if (report.agent_exit && !exited_) {
      events.push_back(
          {PillChange::agent_exited, *report.agent_exit, report.port_held_by.value_or("")});
    } else if (report.agent_hung) {
      if (!hung_told_) events.push_back({PillChange::agent_hung, {}});
      hung_told_ = true;
    } else if (!first && answered_ && !exited_ && !report.ours_running) {
      events.push_back({PillChange::stopped_answering, {}});
    }
    // A hang counts as an end too, so later silence is not told again as stopped_answering.
    exited_ = exited_ || report.agent_exit.has_value() || report.agent_hung;
    answered_ = false;
    return events;  // what the agent last said stays the reference for its return
  }
  taken_told_ = false;
  hung_told_ = false;
  const std::optional<std::string> problem = report.problem;
  if (first || !answered_) {
    if (!first || exited_) events.push_back({PillChange::answering_again, problem.value_or("")});
    // Tested before the problem, whose new value is still stored below, so a problem that came
    // with the switch is not told at the next poll.
    exited_ = false;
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
  // An answer without the state keeps the old one: engaged, absent, engaged gives no event.
  if (report.kill_switch) kill_switch_ = report.kill_switch;
  return events;
}

}  // namespace brisel::pill
