/*
 * Turns changes in the agent's state, and the results of kill-switch and re-arm commands, into the
 * notices the user sees. State changes are shown from here: each event becomes a notice, gets a
 * click handler if it offers actions, and goes to the application. Command results are only
 * returned, as a verdict with its notice, for the caller to show. Both paths use the same replace
 * keys, so a command's notice and a later status change about the kill switch take one place on
 * screen. Nothing is remembered between calls.
 */
#include "shell/agent_notices.h"

#include <sys/wait.h>

#include <system_error>

#include "shell/menu_ids.h"
#include "shell/tray_menu.h"

namespace brisel::shell {

// The switch has no default, so a new PillChange needs its own case or its notice comes back with
// no text. The form `event.problem` must have depends on the change: a verb phrase without a full
// stop for agent_exited ("exited with status 1" gives "The agent that Brisel started exited with
// status 1."), but whole sentences for answering_again, problem_appeared and port_taken.
platform::Notification pill_event_notice(const pill::PillEvent& event) {
  platform::Notification notice;
  switch (event.change) {
    case pill::PillChange::agent_exited:
      notice.summary = "The agent stopped";
      notice.replace_key = kAgentStateNotice;
      notice.persistent = true;
      // The break inside this branch leaves the switch before any action is added, so
      // notify_pill_events attaches no click handler to this notice.
      if (!event.port_held_by.empty()) {
        // Offered only what can work: no start again while the port is held.
        notice.body = "The agent that Brisel started " + event.problem + ". Its port is held by " +
                      event.port_held_by +
                      ", so the agent cannot listen there: end that program, or choose another "
                      "port in the agent's settings file, then choose \u201cOpen cockpit\u201d.";
        break;
      }
      notice.body = "The agent that Brisel started " + event.problem +
                    ". Choose \u201cRestart agent\u201d, or \u201cOpen cockpit\u201d in the tray "
                    "menu, to start it again.";
      // The default action is a click on the notice body, the restart action its button;
      // notify_pill_events must handle both ids.
      notice.actions.push_back({kDefaultAction, "Open cockpit"});
      notice.actions.push_back({kRestartAction, "Restart agent"});
      break;
    case pill::PillChange::stopped_answering:
      notice.summary = "The agent stopped answering";
      notice.body =
          "The tray shows it as offline. Brisel did not start this agent, so it leaves it alone.";
      notice.replace_key = kAgentStateNotice;
      notice.persistent = true;
      break;
    case pill::PillChange::agent_hung:
      notice.summary = "The agent is not answering";
      notice.body =
          "The agent that Brisel started still runs but does not answer. Choose \u201cRestart "
          "agent\u201d, or \u201cOpen cockpit\u201d in the tray menu, to end it and start it "
          "again.";
      notice.actions.push_back({kDefaultAction, "Open cockpit"});
      notice.actions.push_back({kRestartAction, "Restart agent"});
      notice.replace_key = kAgentStateNotice;
      notice.persistent = true;
      break;
    // Not persistent, yet under the same key as the persistent notices for an exited, hung or
    // silent agent, so it takes their place and can then fade.
    case pill::PillChange::answering_again:
      notice.summary = "The agent is answering again";
      notice.body = event.problem.empty() ? "The tray shows its status again." : event.problem;
      notice.replace_key = kAgentStateNotice;
      break;
    case pill::PillChange::problem_appeared:
      notice.summary = "The agent reports a problem";
      notice.body = event.problem.empty() ? "It gave no description of it." : event.problem;
      notice.replace_key = kProblemNotice;
      break;
    case pill::PillChange::problem_cleared:
      notice.summary = "The agent's problem has cleared";
      notice.body = "The agent reports no problem now.";
      notice.replace_key = kProblemNotice;
      break;
    case pill::PillChange::kill_switch_engaged:
      notice.summary = "Kill switch engaged";
      notice.body = "The agent takes no new entries.";
      notice.replace_key = kKillSwitchNotice;
      break;
    case pill::PillChange::rearmed:
      notice.summary = "The agent is re-armed";
      notice.body = "The agent takes new entries again.";
      notice.replace_key = kKillSwitchNotice;
      break;
    case pill::PillChange::port_taken:
      notice.summary = "Another user's program holds the agent's port";
      notice.body = event.problem +
                    " Free the port, or choose another port in the agent's settings file, "
                    "then choose \u201cOpen cockpit\u201d.";
      notice.replace_key = kAgentStateNotice;
      notice.persistent = true;
      break;
    case pill::PillChange::rearm_not_carried_out:
      notice.summary = "Re-arm was not carried out";
      notice.body =
          "The agent did not answer in time and refused the late request: the kill switch stays "
          "engaged. Choose \u201cRe-arm\u201d again to re-arm it.";
      notice.replace_key = kKillSwitchNotice;
      break;
    case pill::PillChange::removed:
      notice.summary = "Brisel has been removed from this computer";
      notice.body = "The agent keeps running until you quit Brisel.";
      notice.replace_key = kRestartNotice;
      break;
    case pill::PillChange::restart_needed:
      notice.summary = "Brisel has been updated";
      notice.body =
          "Restart Brisel to use the new version. Until then the agent's commands run the "
          "version that was checked at start.";
      notice.replace_key = kRestartNotice;
      break;
  }
  return notice;
}

// The checks run from the most specific result to the least, and the first match returns. Any
// command other than "kill" is worded as a re-arm.
CommandReport command_report(std::string_view command, const agent::CommandOutcome& outcome,
                             const std::filesystem::path& log_path) {
  const bool kill = command == "kill";
  CommandReport report;
  platform::Notification& notice = report.notice;
  notice.replace_key = kKillSwitchNotice;
  // Comes before the success checks so that a kill switch that is engaged but would be lost on a
  // restart is never announced as plainly engaged.
  if (outcome.not_saved() && kill) {
    report.verdict = CommandVerdict::done;
    notice.summary =
        "Kill switch engaged, but the agent could not save it: it ends if the agent "
        "restarts.";
    notice.body = "The agent takes no new entries until it restarts.";
    return report;
  }
  const std::string& said = outcome.output_text;
  // The command reports success here as well, so only its printed text tells this case from a
  // confirmed one. The match must stay ahead of the general success branch, and must follow the
  // command's wording: if that changed, an unconfirmed kill would be reported as done.
  if (outcome.succeeded() && kill &&
      said.find("(stored; the daemon was signalled") != std::string::npos) {
    // In the agent's state file, and the agent was told: it applies it once it runs.
    report.verdict = CommandVerdict::pending;
    notice.summary = "Kill switch sent, but the agent has not confirmed it";
    notice.body =
        "Its port did not answer, so the kill switch was written to the agent's state and the "
        "agent was signalled. Brisel tells you when the agent's status shows it engaged.";
    return report;
  }
  // Failed despite the successful exit: the setting is stored, but the running agent goes on
  // without it.
  if (outcome.succeeded() && kill &&
      said.find("(stored; the daemon could not be signalled") != std::string::npos) {
    report.verdict = CommandVerdict::failed;
    notice.summary = "The kill switch did not engage in the running agent";
    notice.body =
        "Neither its port nor a signal reached it. The kill switch is stored for the agent's next "
        "start.";
    return report;
  }
  if (outcome.succeeded()) {
    report.verdict = CommandVerdict::done;
    const bool stored = said.find("(stored; no daemon running") != std::string::npos;
    notice.summary = kill ? "Kill switch engaged" : "The agent is re-armed";
    notice.body = kill ? "The agent takes no new entries." : "The agent takes new entries again.";
    // Replaces the body for either command, since no agent is there to take or refuse entries; the
    // summary stays.
    if (stored) notice.body = "No agent is running: it starts with this setting.";
    return report;
  }
  // No answer in time: the request may still be carried out once the agent runs again.
  constexpr int kExpiredUnlessCarriedOut = 3;
  // A timeout leaves both commands pending, but exit code 3 does so only for a re-arm: "rearm"
  // ending with 3 is pending, "kill" ending with 3 falls through to failed. WIFEXITED comes first
  // because WEXITSTATUS means nothing for a process ended by a signal.
  if (outcome.timed_out || (!kill && WIFEXITED(outcome.wait_status) &&
                            WEXITSTATUS(outcome.wait_status) == kExpiredUnlessCarriedOut)) {
    report.verdict = CommandVerdict::pending;
    notice.summary = kill ? "Kill switch sent, but the agent has not confirmed it"
                          : "Re-arm sent, but the agent has not confirmed it";
    notice.body = kill ? "The agent did not answer in time. Brisel tells you when its status "
                         "shows the kill switch."
                       : "The agent did not answer in time. Until its status shows otherwise, "
                         "take it as still halted; Brisel tells you what it shows.";
    return report;
  }
  // From here on the verdict keeps CommandReport's initial value, failed.
  notice.summary = kill ? "The kill switch did not engage" : "Re-arm failed";
  if (!outcome.started) {
    notice.body = "The agent's command could not be started.";
  } else {
    notice.body = "The agent's command " + agent::describe_wait_status(outcome.wait_status) + ".";
  }
  if (const std::string line = agent::first_output_line(outcome.error_text); !line.empty())
    notice.body += " It said: " + line;
  // The error_code overload keeps a path that cannot be examined from throwing; the log is then
  // just not mentioned.
  std::error_code error;
  if (std::filesystem::is_regular_file(log_path, error))
    notice.body += "\nThe agent's log: " + log_path.string() + ".";
  return report;
}

platform::Notification command_notice(std::string_view command,
                                      const agent::CommandOutcome& outcome,
                                      const std::filesystem::path& log_path) {
  return command_report(command, outcome, log_path).notice;
}

// Works from its arguments alone, as there is no command outcome to read.
platform::Notification unreachable_notice(std::string_view command, std::uint16_t port,
                                          std::uint32_t uid, bool stored) {
  platform::Notification notice;
  notice.replace_key = kKillSwitchNotice;
  notice.summary = command == "kill" ? "The kill switch could not reach your agent"
                                     : "Re-arm could not reach your agent";
  notice.body = "Port " + std::to_string(port) + " is held by a program of another user (uid " +
                std::to_string(uid) + "). Brisel sent it nothing.";
  // This sentence speaks of the kill switch whatever `command` is, so pass `stored` as true only
  // for "kill".
  if (stored) notice.body += " The kill switch is stored for your agent's next start.";
  return notice;
}

// Does nothing once the workers are gone; otherwise the locked pointer keeps them alive for the
// length of the call.
void restart_agent(const AgentRecovery& recovery) {
  if (const std::shared_ptr<Workers> workers = recovery.workers.lock())
    workers->open_cockpit(/*then_switch=*/false);
}

// Events are shown in the order given, which matters when two share a replace key:
// stopped_answering followed by answering_again must leave the second on screen. If the
// application has already gone, the events are dropped.
void notify_pill_events(const AgentRecovery& recovery, const std::vector<pill::PillEvent>& events) {
  const std::shared_ptr<platform::App> app = recovery.app.lock();
  if (!app) return;
  for (const pill::PillEvent& event : events) {
    platform::Notification notice = pill_event_notice(event);
    if (!notice.actions.empty()) {
      // Captures `recovery` by value because a click can come long after this function has
      // returned. An action id that is neither of the two is ignored.
      notice.on_action = [recovery](const std::string& action) {
        if (action == kRestartAction) {
          restart_agent(recovery);
        } else if (action == kDefaultAction) {
          // Locks again at the time of the click, as the application may have ended while the
          // notice was still on screen.
          if (const std::shared_ptr<platform::App> held = recovery.app.lock())
            handle_menu_event(held, recovery, std::string(kOpenItemId));
        }
      };
    }
    app->notify(std::move(notice));
  }
}

}  // namespace brisel::shell
