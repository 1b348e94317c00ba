// What the user is told, the wait that tests may shorten, and when "Open cockpit" runs the cockpit
// switch again.
#include "shell/agent_notices.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "agent/error_page.h"
#include "shell/health_wait_setting.h"
#include "shell/tray_menu.h"

namespace brisel::shell {
namespace {

TEST(PillEventNotice, OffersRestartOnlyWhenOurDaemonHasExited) {
  const PillEvent stopped{PillChange::stopped_answering, {}};
  const platform::Notification running = pill_event_notice(stopped, std::nullopt);
  EXPECT_EQ(running.summary, "The agent stopped answering");
  EXPECT_TRUE(running.actions.empty());

  const platform::Notification exited = pill_event_notice(stopped, W_EXITCODE(0, SIGKILL));
  ASSERT_EQ(exited.actions.size(), 1U);
  EXPECT_EQ(exited.actions[0].id, kRestartAction);
  EXPECT_EQ(exited.actions[0].label, "Restart agent");
  EXPECT_NE(exited.body.find("was ended by signal 9"), std::string::npos) << exited.body;
}

TEST(PillEventNotice, EachTransitionHasItsOwnSummary) {
  const std::pair<PillChange, const char*> table[] = {
      {PillChange::answering_again, "The agent is answering again"},
      {PillChange::problem_appeared, "The agent reports a problem"},
      {PillChange::problem_cleared, "The agent's problem has cleared"},
      {PillChange::kill_switch_engaged, "Kill switch engaged"},
      {PillChange::rearmed, "The agent is re-armed"},
  };
  for (const auto& [change, summary] : table) {
    const platform::Notification notice =
        pill_event_notice(PillEvent{change, "late"}, W_EXITCODE(1, 0));
    EXPECT_EQ(notice.summary, summary);
    EXPECT_TRUE(notice.actions.empty()) << summary;
  }
  EXPECT_EQ(pill_event_notice(PillEvent{PillChange::problem_appeared, "market data delayed"},
                              std::nullopt)
                .body,
            "market data delayed");
}

TEST(CommandFailureNotice, GivesTheStatusWhatTheAgentSaidAndAHint) {
  CommandOutcome outcome;
  outcome.started = true;
  outcome.wait_status = W_EXITCODE(1, 0);
  outcome.error_text = "\nnimbrad kill: the agent refused the request (status 500)\nat line 2\n";
  const platform::Notification notice =
      command_failure_notice("kill", outcome, "/h/logs/desktop-daemon.log");
  EXPECT_EQ(notice.summary, "The kill switch did not engage");
  EXPECT_EQ(notice.body,
            "The agent's command exited with status 1. It said: nimbrad kill: the agent refused "
            "the request "
            "(status 500)\nCheck that the agent is running and that its home folder can be "
            "written; its log is "
            "/h/logs/desktop-daemon.log.");
  EXPECT_EQ(command_failure_notice("rearm", CommandOutcome{}, "l").summary, "Re-arm failed");
  EXPECT_EQ(command_failure_notice("rearm", CommandOutcome{}, "l")
                .body.rfind("The agent's command could not be started.", 0),
            0U);

  outcome.error_text = std::string(1000, 'x');
  const std::string long_body = command_failure_notice("kill", outcome, "l").body;
  EXPECT_LT(long_body.size(), 500U) << "what the agent said is cut short";
}

TEST(HealthWaitSetting, OnlyShortensTheBuiltInWait) {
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
    ASSERT_EQ(wait.has_value(), expected.has_value()) << text;
    if (!wait) continue;
    EXPECT_EQ(wait->attempts, expected->first) << text;
    EXPECT_EQ(wait->pause.count(), expected->second) << text;
  }
}

TEST(NeedsCockpitSwitch, OnlyAwayFromTheAgentsPagesAndNotOnTheErrorPage) {
  const std::pair<std::string, bool> table[] = {
      {"brisel://app/index.html", true},                           // the splash
      {"data:text/html,<h2>The agent did not answer</h2>", true},  // the give-up page
      {"", true},
      {"about:blank", true},
      {"http://127.0.0.1:8754/", false},
      {"http://localhost:8754/login?ticket=x", false},
      {"https://127.0.0.1/", false},
      {agent_error_page(), false},
  };
  for (const auto& [page, expected] : table)
    EXPECT_EQ(needs_cockpit_switch(page), expected) << page;
}

}  // namespace
}  // namespace brisel::shell
