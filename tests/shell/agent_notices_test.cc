// What the user is told, the wait that tests may shorten, and when "Open cockpit" runs the cockpit
// switch again.
#include "shell/agent_notices.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "agent/error_page.h"
#include "shell/health_wait_setting.h"
#include "shell/tray_menu.h"

namespace brisel::shell {
namespace {

// The ended, silent and back notices are built apart and then compared by replace_key. Equal keys
// are what let the notice of the agent's return take the place of either trouble notice, so a
// persistent one does not stay behind once the agent answers.
TEST(PillEventNotice, OurAgentsEndStaysOnScreenWithRestartUntilItAnswersAgain) {
  const platform::Notification ended = pill_event_notice(
      pill::PillEvent{pill::PillChange::agent_exited, "was ended by signal 9 (Killed)"});
  EXPECT_EQ(ended.summary, "The agent stopped");
  // The event's detail is searched for inside the body, so the words around it may change without
  // breaking this check. The body is streamed so that a failure shows the text that was really
  // built.
  EXPECT_NE(ended.body.find("was ended by signal 9 (Killed)"), std::string::npos) << ended.body;
  // An ASSERT, because the lines below index both actions and must not run on a shorter list.
  ASSERT_EQ(ended.actions.size(), 2U);
  EXPECT_EQ(ended.actions[0].id, kDefaultAction);  // a click on the notice opens the cockpit
  EXPECT_EQ(ended.actions[1].id, kRestartAction);
  EXPECT_EQ(ended.actions[1].label, "Restart agent");
  EXPECT_TRUE(ended.persistent);

  // A silent agent gets a lasting notice but no restart action, unlike the agent_hung change in
  // the next test, which offers two actions.
  const platform::Notification silent =
      pill_event_notice(pill::PillEvent{pill::PillChange::stopped_answering, {}});
  EXPECT_EQ(silent.summary, "The agent stopped answering");
  EXPECT_TRUE(silent.actions.empty());
  EXPECT_TRUE(silent.persistent);

  // The notice of its return takes the same place, and goes away by itself.
  const platform::Notification back =
      pill_event_notice(pill::PillEvent{pill::PillChange::answering_again, {}});
  EXPECT_EQ(back.replace_key, ended.replace_key);
  EXPECT_EQ(back.replace_key, silent.replace_key);
  EXPECT_FALSE(back.persistent);
}

// Only what can work is offered: no start again while something else holds the port, and every
// notice that replaces another says something.
TEST(PillEventNotice, OffersOnlyWhatCanWorkAndNeverAnEmptyBody) {
  // The third field names who holds the port. With it set, the same agent_exited change that
  // carries two actions in the test above carries none, and the holder's name goes into the body.
  const platform::Notification held = pill_event_notice(pill::PillEvent{
      pill::PillChange::agent_exited, "exited with status 1", "another program of yours"});
  EXPECT_TRUE(held.actions.empty());
  EXPECT_NE(held.body.find("held by another program of yours"), std::string::npos) << held.body;
  for (const pill::PillChange change :
       {pill::PillChange::port_taken, pill::PillChange::rearm_not_carried_out,
        pill::PillChange::removed}) {
    EXPECT_TRUE(pill_event_notice(pill::PillEvent{change, "x"}).actions.empty());
  }
  const platform::Notification hung =
      pill_event_notice(pill::PillEvent{pill::PillChange::agent_hung});
  ASSERT_EQ(hung.actions.size(), 2U);
  EXPECT_EQ(hung.actions[1].id, kRestartAction);
  // The loop casts each number from 0 up to agent_hung, so it covers the whole enumeration only
  // while agent_hung has the highest value and the numbering has no gaps. The event carries no
  // detail, which is the case where a body made from the detail alone would come out empty.
  for (int change = 0; change <= static_cast<int>(pill::PillChange::agent_hung); ++change) {
    const platform::Notification notice =
        pill_event_notice(pill::PillEvent{static_cast<pill::PillChange>(change)});
    EXPECT_FALSE(notice.body.empty()) << notice.summary;
    EXPECT_FALSE(notice.summary.empty()) << change;
  }
}

TEST(PillEventNotice, EachTransitionHasItsOwnSummary) {
  const std::pair<pill::PillChange, const char*> table[] = {
      {pill::PillChange::answering_again, "The agent is answering again"},
      {pill::PillChange::problem_appeared, "The agent reports a problem"},
      {pill::PillChange::problem_cleared, "The agent's problem has cleared"},
      {pill::PillChange::kill_switch_engaged, "Kill switch engaged"},
      {pill::PillChange::rearmed, "The agent is re-armed"},
      {pill::PillChange::restart_needed, "Brisel has been updated"},
  };
  for (const auto& [change, summary] : table) {
    const platform::Notification notice = pill_event_notice(pill::PillEvent{change, "late"});
    EXPECT_EQ(notice.summary, summary);
    EXPECT_TRUE(notice.actions.empty()) << summary;
    EXPECT_FALSE(notice.persistent) << summary;
  }
  // Here the body is compared as a whole: for problem_appeared it is the event's detail and
  // nothing else.
  EXPECT_EQ(
      pill_event_notice(pill::PillEvent{pill::PillChange::problem_appeared, "market data delayed"})
          .body,
      "market data delayed");
}

// Builds the outcome of a command that did start. The status is a raw wait status, not an exit
// code: W_EXITCODE(1, 0) is 256 and means exit status 1, while a plain 1 would mean ended by
// signal 1.
agent::CommandOutcome ended_with(int status, std::string error_text = {}) {
  agent::CommandOutcome outcome;
  outcome.started = true;
  outcome.wait_status = status;
  outcome.error_text = std::move(error_text);
  return outcome;
}

TEST(CommandNotice, OneNoticePerCommandThatSaysWhatHappened) {
  const std::filesystem::path no_log = "/nonexistent/logs/desktop-daemon.log";
  // Exit status 0 does not settle the summary alone: the third row also ends with 0, but the "not
  // saved" warning in its error text changes what the user is told. The default-constructed
  // outcome in the last row is a command that could not be started.
  const struct {
    const char* command;
    agent::CommandOutcome outcome;
    const char* summary;
  } table[] = {
      {"kill", ended_with(0), "Kill switch engaged"},
      {"rearm", ended_with(0), "The agent is re-armed"},
      {"kill",
       ended_with(0,
                  "nimbrad kill: warning: not saved: the kill switch is engaged but its state "
                  "could not be stored (EACCES); it ends if the agent restarts\n"),
       "Kill switch engaged, but the agent could not save it: it ends if the agent restarts."},
      {"kill", ended_with(W_EXITCODE(1, 0)), "The kill switch did not engage"},
      {"rearm", ended_with(W_EXITCODE(1, 0)), "Re-arm failed"},
      {"rearm", agent::CommandOutcome{}, "Re-arm failed"},
  };
  for (const auto& row : table) {
    const platform::Notification notice = command_notice(row.command, row.outcome, no_log);
    EXPECT_EQ(notice.summary, row.summary);
    // One place on screen for the kill switch, shared with the polls' notices of it.
    EXPECT_EQ(
        notice.replace_key,
        pill_event_notice(pill::PillEvent{pill::PillChange::kill_switch_engaged, {}}).replace_key);
  }
}

TEST(CommandNotice, AFailureGivesTheStatusWhatTheAgentSaidAndTheLogOnlyWhenItExists) {
  // The error text opens with an empty line and ends with a second line of detail. The exact body
  // expected below shows that the empty line is skipped, only the first line with text is quoted,
  // and a log path that does not exist is left out.
  agent::CommandOutcome outcome = ended_with(
      W_EXITCODE(1, 0), "\nnimbrad kill: the agent refused the request (status 500)\nat line 2\n");
  const platform::Notification notice =
      command_notice("kill", outcome, "/nonexistent/logs/desktop-daemon.log");
  EXPECT_EQ(notice.body,
            "The agent's command exited with status 1. It said: nimbrad kill: the agent refused "
            "the request (status 500)");
  EXPECT_EQ(command_notice("rearm", agent::CommandOutcome{}, "l").body,
            "The agent's command could not be started.");

  // The process id in the name keeps test processes running at the same time from sharing, or
  // removing, each other's file.
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("notice-log-" + std::to_string(::getpid()));
  { std::ofstream(log) << "x\n"; }
  // The stream that wrote the file was a temporary, closed at the end of its own statement, so the
  // log is complete on disk before command_notice looks for it.
  EXPECT_NE(command_notice("kill", outcome, log).body.find("The agent's log: " + log.string()),
            std::string::npos);
  // Reached even when the check above fails, because EXPECT does not leave the test; an ASSERT
  // there would leave the file behind.
  std::filesystem::remove(log);

  // The limit of 500 covers the whole body, the fixed sentences included, so the quoted part of
  // these 1000 characters has to be shorter still.
  outcome.error_text = std::string(1000, 'x');
  EXPECT_LT(command_notice("kill", outcome, "l").body.size(), 500U)
      << "what the agent said is cut short";
}

// Adds standard output to what ended_with sets. The two texts are kept apart because the verdicts
// below depend on both: the kill rows differ in their output, the re-arm rows with a non-zero exit
// in their error text.
agent::CommandOutcome printed(int status, std::string output, std::string error_text = {}) {
  agent::CommandOutcome outcome = ended_with(status, std::move(error_text));
  outcome.output_text = std::move(output);
  return outcome;
}

// What may still be carried out is never reported as failed; what was carried out is said once.
TEST(CommandReport, AnUnconfirmedCommandIsPendingNeverFailed) {
  // Wait status 9 means ended by signal 9, with no exit code to read. As the command had started
  // and may have got its request through, both timed_out rows expect pending, while the outcome
  // that never started expects failed.
  agent::CommandOutcome timed_out = ended_with(W_EXITCODE(0, 9));
  timed_out.timed_out = true;
  // Four kill rows exit with 0 and open with the same sentence, so the words in brackets decide. A
  // daemon that was signalled gives pending, one that could not be signalled gives failed, and no
  // running daemon gives done, since the stored state is then all there is to change. For re-arm,
  // exit status 3 with an unanswered request is pending and exit status 1 is failed.
  const struct {
    const char* command;
    agent::CommandOutcome outcome;
    CommandVerdict verdict;
    const char* summary;
  } table[] = {
      {"kill", printed(0, "Kill switch engaged (tray): no new entries\n"), CommandVerdict::done,
       "Kill switch engaged"},
      {"kill",
       printed(0,
               "Kill switch engaged (tray): no new entries (stored; the daemon was signalled: the "
               "HTTP call failed: socket hang up)\n"),
       CommandVerdict::pending, "Kill switch sent, but the agent has not confirmed it"},
      {"kill",
       printed(0,
               "Kill switch engaged (tray): no new entries (stored; the daemon could not be "
               "signalled (EPERM); the HTTP call failed: timed out)\n"),
       CommandVerdict::failed, "The kill switch did not engage in the running agent"},
      {"kill",
       printed(0, "Kill switch engaged (tray): no new entries (stored; no daemon running)\n"),
       CommandVerdict::done, "Kill switch engaged"},
      {"kill", timed_out, CommandVerdict::pending,
       "Kill switch sent, but the agent has not confirmed it"},
      {"rearm", printed(0, "Re-armed: new entries allowed\n"), CommandVerdict::done,
       "The agent is re-armed"},
      {"rearm",
       printed(W_EXITCODE(3, 0), "",
               "nimbrad rearm: the agent on 127.0.0.1:8754 did not answer in time (timed out); "
               "the request expires at 2027-01-02T16:00:00.000Z unless it was already carried "
               "out\n"),
       CommandVerdict::pending, "Re-arm sent, but the agent has not confirmed it"},
      {"rearm", timed_out, CommandVerdict::pending,
       "Re-arm sent, but the agent has not confirmed it"},
      {"rearm", printed(W_EXITCODE(1, 0), "", "nimbrad rearm: the agent refused the request\n"),
       CommandVerdict::failed, "Re-arm failed"},
      {"kill", agent::CommandOutcome{}, CommandVerdict::failed, "The kill switch did not engage"},
  };
  for (const auto& row : table) {
    const CommandReport report = command_report(row.command, row.outcome, "/nonexistent/log");
    EXPECT_EQ(report.verdict, row.verdict) << row.summary;
    EXPECT_EQ(report.notice.summary, row.summary);
    EXPECT_EQ(report.notice.body.find("did not engage"), std::string::npos)
        << "only a summary says that: " << report.notice.body;
  }
}

TEST(HealthWaitSetting, OnlyShortensTheBuiltInWait) {
  // The attempts come before the x and the pause after it, each with its own limit: 90 and 700 are
  // the largest accepted. So 91x100 is refused although its product, 9100, is far below the 63000
  // of 90x700. Signs, spaces, missing numbers and trailing characters are refused, as is a count
  // too large for an int, rather than being cut to fit.
  const std::pair<const char*, std::optional<std::pair<int, long>>> table[] = {
      {"3x100", std::pair{3, 100L}},
      {"90x700", std::pair{90, 700L}},
      {"1x1", std::pair{1, 1L}},
      {"91x100", std::nullopt},  // longer than built in
      {"3x701", std::nullopt},
      {"0x100", std::nullopt},
      {"3x0", std::nullopt},
      {"-3x100", std::nullopt},
      {"+3x100", std::nullopt},
      {"3x", std::nullopt},
      {"x100", std::nullopt},
      {"3 x100", std::nullopt},
      {"3x100x", std::nullopt},
      {"99999999999999x1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : table) {
    const std::optional<cockpit::HealthWait> wait = parse_health_wait(text);
    // Once both sides agree on having a value, the continue below also guards expected, which is
    // dereferenced after it.
    ASSERT_EQ(wait.has_value(), expected.has_value()) << text;
    if (!wait) continue;
    EXPECT_EQ(wait->attempts, expected->first) << text;
    EXPECT_EQ(wait->pause.count(), expected->second) << text;
  }
}

TEST(NeedsCockpitSwitch, OnlyAwayFromTheAgentsPagesAndNotOnTheErrorPage) {
  // The loopback rows vary in scheme, port, path and query and still expect false, so the host is
  // what counts there. The last row takes its text from agent_error_page() itself and so follows
  // any change to that page.
  const std::pair<std::string, bool> table[] = {
      {"brisel://app/index.html", true},                           // the splash
      {"data:text/html,<h2>The agent did not answer</h2>", true},  // the give-up page
      {"", true},
      {"about:blank", true},
      {"http://127.0.0.1:8754/", false},
      {"http://localhost:8754/login?ticket=x", false},
      {"https://127.0.0.1/", false},
      {agent::agent_error_page(), false},
  };
  for (const auto& [page, expected] : table)
    EXPECT_EQ(needs_cockpit_switch(page), expected) << page;
}

}  // namespace
}  // namespace brisel::shell
