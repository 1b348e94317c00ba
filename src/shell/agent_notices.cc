#include "shell/agent_notices.h"

#include "agent/agent_paths.h"

namespace brisel::shell {
namespace {

// The first line of an agent's error output, short enough for a notice.
std::string first_line(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  std::string line(text.substr(0, text.find_first_of("\r\n")));
  constexpr std::size_t kLongest = 300;
  if (line.size() > kLongest) {
    line.resize(kLongest);
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
      line.pop_back();
    if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0x80) != 0) line.pop_back();
    line += "…";
  }
  return line;
}

}  // namespace

platform::Notification pill_event_notice(const PillEvent& event, std::optional<int> exited) {
  platform::Notification notice;
  switch (event.change) {
    case PillChange::stopped_answering:
      notice.summary = "The agent stopped answering";
      notice.body = "The cockpit and the tray show its last figures.";
      if (exited) {
        notice.body += " The agent that Brisel started " + describe_wait_status(*exited) + ".";
        notice.actions.push_back({kRestartAction, "Restart agent"});
      }
      break;
    case PillChange::answering_again:
      notice.summary = "The agent is answering again";
      notice.body = event.problem;
      break;
    case PillChange::problem_appeared:
      notice.summary = "The agent reports a problem";
      notice.body = event.problem;
      break;
    case PillChange::problem_cleared:
      notice.summary = "The agent's problem has cleared";
      break;
    case PillChange::kill_switch_engaged:
      notice.summary = "Kill switch engaged";
      notice.body = "The agent takes no new entries.";
      break;
    case PillChange::rearmed:
      notice.summary = "The agent is re-armed";
      notice.body = "The agent takes new entries again.";
      break;
  }
  return notice;
}

platform::Notification command_failure_notice(std::string_view command,
                                              const CommandOutcome& outcome,
                                              const std::string& log_path) {
  platform::Notification notice;
  notice.summary = command == "kill" ? "The kill switch did not engage" : "Re-arm failed";
  if (!outcome.started) {
    notice.body = "The agent's command could not be started.";
  } else if (outcome.timed_out) {
    notice.body = "The agent's command did not finish in time and was stopped.";
  } else {
    notice.body = "The agent's command " + describe_wait_status(outcome.wait_status) + ".";
  }
  if (const std::string said = first_line(outcome.error_text); !said.empty())
    notice.body += " It said: " + said;
  notice.body +=
      "\nCheck that the agent is running and that its home folder can be written; its log is " +
      log_path + ".";
  return notice;
}

void restart_agent(const AgentRecovery& recovery) {
  const std::shared_ptr<platform::App> app = recovery.app.lock();
  if (!app || !recovery.daemon) return;
  if (!restart_exited_daemon(locate_agent(app->resource_dir()), *recovery.daemon)) return;
  if (const std::shared_ptr<Workers> workers = recovery.workers.lock())
    workers->switch_to_cockpit_again();
}

void notify_pill_events(const AgentRecovery& recovery, const std::vector<PillEvent>& events) {
  const std::shared_ptr<platform::App> app = recovery.app.lock();
  if (!app) return;
  for (const PillEvent& event : events) {
    const std::optional<int> exited =
        event.change == PillChange::stopped_answering && recovery.daemon != nullptr
            ? owned_daemon_exit_status(*recovery.daemon)
            : std::nullopt;
    platform::Notification notice = pill_event_notice(event, exited);
    if (!notice.actions.empty()) {
      notice.on_action = [recovery](const std::string& action) {
        if (action == kRestartAction) restart_agent(recovery);
      };
    }
    app->notify(std::move(notice));
  }
}

}  // namespace brisel::shell
