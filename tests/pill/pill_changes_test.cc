// Polls in, transitions out: one event per transition, none while steady, none at start-up.
#include "pill/pill_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pill/kill_switch_request.h"

namespace brisel::pill {
namespace {

// No document at all is how a poll without an answer is given to build_pill_report().
PillReport offline() {
  return build_pill_report(std::nullopt);
}
// The switch defaults to false, a known "not engaged". Passing std::nullopt instead stands for an
// answer that does not mention the switch, which the tables treat as a different thing.
PillReport answer(std::optional<std::string> problem, std::optional<bool> kill_switch = false) {
  PillReport report;
  report.answered = true;
  report.problem = std::move(problem);
  report.kill_switch = kill_switch;
  return report;
}
// An offline report that also carries the reason the agent ended; it still counts as not answered.
PillReport ended() {
  PillReport report = offline();
  mark_agent_exited(report, "was ended by signal 9 (Killed)");
  return report;
}
// Takes the report by value and sets one flag, so it can wrap an answer or an offline report
// alike.
PillReport needs_restart(PillReport report) {
  report.restart_needed = true;
  return report;
}
// Given together with an engaged switch, to show that the problem text that comes with it is not
// told as a second event.
constexpr char kKillProblem[] = "Kill switch engaged: no new entries";

// A sequence of polls for one PillChanges. Both lists need the same length, since expected[i]
// holds the events of polls[i]; an empty entry means that poll must tell nothing.
struct ChangesCase {
  const char* name;
  std::vector<PillReport> polls;
  std::vector<std::vector<PillChange>> expected;  // per poll
};

// Built on first use, because the table is read both when the tests are registered and when they
// run.
const std::vector<ChangesCase>& cases() {
  // A problem counts by being there, not by its wording: going from "No heartbeat for 95s" to "No
  // heartbeat for 125s" tells nothing, and only its absence gives problem_cleared. Likewise a
  // switch that reads false, missing, false has not changed. When the agent falls silent, returns
  // with the switch engaged and stays so, the return is the one event and the new state becomes
  // the baseline.
  static const std::vector<ChangesCase> table = {
      {"first_poll_offline_says_nothing", {offline(), offline()}, {{}, {}}},
      {"first_poll_with_a_problem_says_nothing", {answer("late"), answer("late")}, {{}, {}}},
      {"stops_then_answers_again_once_each",
       {answer(std::nullopt), offline(), offline(), answer(std::nullopt), answer(std::nullopt)},
       {{}, {PillChange::stopped_answering}, {}, {PillChange::answering_again}, {}}},
      {"starts_offline_then_answers",
       {offline(), answer(std::nullopt)},
       {{}, {PillChange::answering_again}}},
      {"problem_appears_and_clears",
       {answer(std::nullopt), answer("No heartbeat for 95s"), answer("No heartbeat for 125s"),
        answer(std::nullopt)},
       {{}, {PillChange::problem_appeared}, {}, {PillChange::problem_cleared}}},
      {"kill_and_rearm_are_one_event_each_not_a_problem_too",
       {answer(std::nullopt), answer(kKillProblem, true), answer(kKillProblem, true),
        answer(std::nullopt, false)},
       {{}, {PillChange::kill_switch_engaged}, {}, {PillChange::rearmed}}},
      {"a_kill_switch_missing_from_the_document_is_no_change",
       {answer(std::nullopt, false), answer(std::nullopt, std::nullopt),
        answer(std::nullopt, false)},
       {{}, {}, {}}},
      {"back_with_a_new_state_is_only_answering_again",
       {answer(std::nullopt, false), offline(), answer(kKillProblem, true),
        answer(kKillProblem, true)},
       {{}, {PillChange::stopped_answering}, {PillChange::answering_again}, {}}},
      {"our_agents_end_is_told_in_place_of_its_silence",
       {answer(std::nullopt), ended(), ended(), answer(std::nullopt)},
       {{}, {PillChange::agent_exited}, {}, {PillChange::answering_again}}},
      {"an_end_before_it_ever_answered_is_told_even_at_the_first_poll",
       {ended(), ended(), answer(std::nullopt)},
       {{PillChange::agent_exited}, {}, {PillChange::answering_again}}},
      {"silence_first_then_the_end_is_still_told",
       {answer(std::nullopt), offline(), ended(), offline()},
       {{}, {PillChange::stopped_answering}, {PillChange::agent_exited}, {}}},
      {"changed_installed_files_are_told_once",
       {answer(std::nullopt), needs_restart(answer(std::nullopt)),
        needs_restart(answer(std::nullopt)), needs_restart(offline())},
       {{}, {PillChange::restart_needed}, {}, {PillChange::stopped_answering}}},
  };
  return table;
}

// The parameter is a row's index in cases(), not the row itself.
class PillChangesTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PillChangesTest, OneEventPerTransition) {
  const ChangesCase& c = cases()[GetParam()];
  // One object sees the whole row, as each result depends on the polls before it; a fresh one per
  // row keeps rows apart.
  PillChanges changes;
  for (std::size_t i = 0; i < c.polls.size(); ++i) {
    std::vector<PillChange> got;
    // Only the kind of each event is compared here; the texts have a test of their own.
    for (const PillEvent& event : changes.next(c.polls[i])) got.push_back(event.change);
    EXPECT_EQ(got, c.expected[i]) << c.name << ", poll " << i;
  }
}

// The range leaves out its end, so the indexes run from 0 to size() - 1. Row names become test
// names and must be unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Sequences, PillChangesTest,
                         ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& param_info) {
                           return std::string(cases()[param_info.param].name);
                         });

TEST(PillChanges, AnEndAfterARestartIsANewEndToTell) {
  PillChanges changes;
  EXPECT_EQ(changes.next(ended()).size(), 1U);
  EXPECT_TRUE(changes.next(ended()).empty());
  // Clears what was told about the earlier end. Without this call the next ended() would stay
  // silent, as the poll just above does.
  changes.agent_restarted();  // it ended again before it ever answered
  const std::vector<PillEvent> again = changes.next(ended());
  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].change, PillChange::agent_exited);
  EXPECT_EQ(again[0].problem, "was ended by signal 9 (Killed)");
}

TEST(PillChanges, EventsCarryTheProblemText) {
  PillChanges changes;
  // Sets the baseline: a problem in the very first poll would tell nothing.
  changes.next(answer(std::nullopt));
  const std::vector<PillEvent> appeared = changes.next(answer("market data delayed"));
  ASSERT_EQ(appeared.size(), 1U);
  EXPECT_EQ(appeared[0].problem, "market data delayed");
  changes.next(offline());
  // The same problem stands before and after the silence, so it is not told as new; the event for
  // the return carries its text instead.
  const std::vector<PillEvent> back = changes.next(answer("market data delayed"));
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0].change, PillChange::answering_again);
  EXPECT_EQ(back[0].problem, "market data delayed");
}

// The number 1 is not taken for true, and leaves the switch unknown. Text that is not JSON still
// counts as an answer: answered depends on a document having arrived, not on its being readable.
TEST(PillReport, ReadsTheKillSwitchOnlyAsABoolean) {
  EXPECT_EQ(build_pill_report(std::string(R"({"kill_switch":true})")).kill_switch,
            std::optional<bool>(true));
  EXPECT_EQ(build_pill_report(std::string(R"({"kill_switch":false})")).kill_switch,
            std::optional<bool>(false));
  EXPECT_EQ(build_pill_report(std::string(R"({"kill_switch":1})")).kill_switch, std::nullopt);
  EXPECT_EQ(build_pill_report(std::string("not json")).kill_switch, std::nullopt);
  EXPECT_TRUE(build_pill_report(std::string("not json")).answered);
  EXPECT_FALSE(build_pill_report(std::nullopt).answered);
}

TEST(PillChanges, AnotherUsersProgramOnThePortIsToldOnceInPlaceOfTheEndItExplains) {
  PillChanges changes;
  changes.next(answer(std::nullopt));
  PillReport taken = ended();
  // Applied over a report that already holds the agent's end, and replaces that text with one
  // naming the port and the user id. The report stays unanswered.
  mark_port_taken(taken, 8754, 65534);
  EXPECT_EQ(taken.problem,
            "Port 8754 is held by a program of another user (uid 65534). Brisel "
            "sent it nothing.");
  EXPECT_FALSE(taken.answered);
  const std::vector<PillEvent> told = changes.next(taken);
  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0].change, PillChange::port_taken);
  EXPECT_EQ(told[0].problem, *taken.problem);
  EXPECT_TRUE(changes.next(taken).empty()) << "told once";
  // A plain end after port_taken is silent, though the same report as a first poll would give
  // agent_exited.
  EXPECT_TRUE(changes.next(ended()).empty()) << "the end it explains is not told again";
  const std::vector<PillEvent> back = changes.next(answer(std::nullopt));
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0].change, PillChange::answering_again);
}

// A command that was not confirmed: the first answer that shows the outcome settles it, once.
TEST(PendingKillSwitch, TheFirstAnswerThatShowsTheOutcomeSettlesIt) {
  // Here wanted is true for a kill and false for a rearm. The two are not mirror images: an answer
  // with the switch still off keeps a kill waiting, while an answer with it still on settles a
  // rearm as rearm_not_carried_out. Silence, or an answer without the switch, settles neither.
  const struct {
    const char* name;
    bool wanted;
    std::vector<PillReport> polls;
    std::optional<PillChange> told;  // by the last poll, and by none before
  } table[] = {
      {"kill_confirmed_once_the_agent_runs",
       true,
       {offline(), answer(std::nullopt, false), answer("halted", true)},
       PillChange::kill_switch_engaged},
      {"kill_not_applied_yet_keeps_waiting", true, {answer(std::nullopt, false)}, std::nullopt},
      {"rearm_carried_out", false, {offline(), answer(std::nullopt, false)}, PillChange::rearmed},
      {"rearm_refused_once_late",
       false,
       {offline(), answer("halted", true)},
       PillChange::rearm_not_carried_out},
      {"no_kill_switch_in_the_answer", false, {answer(std::nullopt, std::nullopt)}, std::nullopt},
  };
  for (const auto& row : table) {
    PendingKillSwitch pending;
    pending.expect(row.wanted);
    std::optional<PillEvent> last;
    for (std::size_t i = 0; i < row.polls.size(); ++i) {
      // Overwritten at each poll, so after the loop it holds the result of the final one.
      last = pending.settle(row.polls[i]);
      // Every poll but the last must leave the command pending. Adding to i avoids subtracting
      // from an unsigned size.
      if (i + 1 < row.polls.size()) {
        EXPECT_FALSE(last) << row.name << " settled early";
      }
    }
    // Reduces the event to its kind; two empty optionals compare equal, which is how a row that
    // keeps waiting passes.
    EXPECT_EQ(last ? std::optional<PillChange>(last->change) : std::nullopt, row.told) << row.name;
    if (row.told) {
      // Settling ends the wait, so the same answer given again must yield nothing.
      EXPECT_FALSE(pending.settle(row.polls.back())) << row.name << " told twice";
    }
  }
  // An engaged switch alone is no outcome: without expect() there is no command to settle.
  PendingKillSwitch none;
  EXPECT_FALSE(none.settle(answer(std::nullopt, true))) << "nothing was asked";
}

}  // namespace
}  // namespace brisel::pill
