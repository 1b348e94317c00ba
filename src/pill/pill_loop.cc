#include "pill/pill_loop.h"

#include <string_view>

#include "agent/agent_launcher.h"
#include "cockpit/main_window.h"
#include "cockpit/navigation_policy.h"
#include "pill/pill_apply.h"
#include "probe/probe.h"
#include "url/url.h"

namespace brisel::pill {

namespace {

// The window leaves the agent's pages, on the UI thread, for the page `give_up` names.
void leave_agent_pages(platform::App& app, std::string give_up) {
  const std::weak_ptr<platform::App> weak = app.weak_from_this();
  app.post([weak, give_up = std::move(give_up)] {
    const std::shared_ptr<platform::App> held = weak.lock();
    if (!held) return;
    const std::shared_ptr<platform::Window> window = held->find_window(cockpit::kMainWindowLabel);
    if (!window) return;
    const std::optional<url::Url> shown = url::parse(window->page_url());
    if (shown && cockpit::is_agent_page(*shown)) window->navigate(give_up);
  });
}

}  // namespace

std::optional<PillReport> poll_pill_once(const PillLoopState& state, const std::stop_token& stop,
                                         bool hung) {
  probe::ProbeAnswer answer;
  if (!hung) answer = state.supervisor->ask("/pill", true, stop);
  if (stop.stop_requested()) return std::nullopt;
  PillReport report = build_pill_report(answer.body);
  if (hung) {
    mark_agent_hung(report);
  } else if (answer.holder == probe::PortHolder::other_user) {
    mark_port_taken(report, state.supervisor->settings().port, answer.holder_uid.value_or(0));
    leave_agent_pages(*state.app, cockpit::give_up_page_now(*state.supervisor));
  } else if (!report.answered) {
    report.ours_running = state.supervisor->own_daemon_running();
    if (const std::optional<int> status = state.supervisor->own_daemon_exit_status()) {
      std::string how = agent::describe_wait_status(*status);
      // The set-up's failure is the reason the user can act on.
      if (const std::optional<agent::CommandOutcome> setup = state.supervisor->failed_setup()) {
        how += " after its first-run set-up failed";
        if (const std::string said = agent::first_output_line(setup->error_text); !said.empty())
          how += " (" + said + ")";
      }
      mark_agent_exited(report, how);
      // Something else on the port: starting the agent again cannot work until it is gone.
      const probe::ProbeAnswer holder = state.supervisor->look_at_port();
      if (holder.holder == probe::PortHolder::own_user) {
        report.port_held_by = "another program of yours";
      } else if (holder.holder != probe::PortHolder::nobody) {
        report.port_held_by = "a program of another user";
      }
      // What was seen: something answers there, but not as the agent this program started.
      if (report.port_held_by)
        report.problem = "The agent " + how + ": its port is held by " + *report.port_held_by;
      // Whatever takes the port next must not get the cockpit's session from its page.
      leave_agent_pages(*state.app, cockpit::give_up_page_now(*state.supervisor));
    }
  }
  const agent::InstalledFiles installed =
      state.installed_state ? state.installed_state() : agent::InstalledFiles::unchanged;
  report.removed = installed == agent::InstalledFiles::removed;
  report.restart_needed = installed == agent::InstalledFiles::replaced;
  apply_pill_report(*state.tray, *state.health_item, report);
  return report;
}

void run_poll_cadence(const std::stop_token& stop, WakeSignal& poll_now,
                      std::chrono::steady_clock::duration interval,
                      const std::function<void()>& poll) {
  using Clock = std::chrono::steady_clock;
  if (stop.stop_requested()) return;
  poll_now.clear();  // a request made before the first poll is answered by it
  poll();
  Clock::time_point next_regular = Clock::now() + interval;
  for (;;) {
    const bool asked = poll_now.wait_until(stop, next_regular);
    if (stop.stop_requested()) return;
    poll();
    // With a 30-second interval and a regular poll that ended at 0 s, a request at 10 s polls then
    // and leaves the next regular poll at 30 s.
    if (!asked) next_regular = Clock::now() + interval;
  }
}

void run_pill_loop(PillLoopState state, const std::stop_token& stop, PillRequests& requests) {
  using Clock = std::chrono::steady_clock;
  const auto switch_now = [&] {
    cockpit::switch_to_cockpit(*state.app, *state.supervisor, state.health_wait, stop);
  };
  switch_now();
  PillChanges changes;
  int misses = 0;  // liveness checks of our daemon missed in a row
  Clock::time_point next_poll = Clock::now();
  run_poll_cadence(stop, requests.wake, kLivenessInterval, [&] {
    const bool asked = requests.poll_asked.exchange(false);
    if (requests.start_again.exchange(false)) {
      // A daemon of ours that does not answer is ended first; one that answers is left alone.
      if (cockpit::start_agent_again(*state.app, *state.supervisor, state.splash_url,
                                     misses >= kLivenessMisses)) {
        changes.agent_restarted();
        misses = 0;
        if (state.on_agent_started) state.on_agent_started();
        requests.cockpit_switch = true;
      }
    }
    if (requests.cockpit_switch.exchange(false)) switch_now();
    if (stop.stop_requested()) return;
    if (!asked && Clock::now() < next_poll) {
      // Between polls: does the daemon this process started still answer?
      if (!state.supervisor->own_daemon_running()) return;
      const bool answered =
          state.supervisor->ask("/health", false, stop, agent::kLivenessAnswerBound)
              .body.has_value();
      if (stop.stop_requested()) return;
      const bool was_hung = misses >= kLivenessMisses;
      misses = answered ? 0 : misses + 1;
      // A poll tells it once, when it crosses the line, and again once it answers again.
      if (misses != kLivenessMisses && !(answered && was_hung)) return;
    }
    if (!asked) next_poll = Clock::now() + kPillPollInterval;
    const bool hung = misses >= kLivenessMisses && state.supervisor->own_daemon_running();
    const std::optional<PillReport> report = poll_pill_once(state, stop, hung);
    if (!report) return;  // stopped
    if (report->answered) misses = 0;
    std::vector<PillEvent> events = changes.next(*report);
    // A kill or re-arm that a menu command has told the user about is not told again.
    const int announced = requests.announced_kill_switch.exchange(-1);
    std::erase_if(events, [announced](const PillEvent& event) {
      return (event.change == PillChange::kill_switch_engaged && announced == 1) ||
             (event.change == PillChange::rearmed && announced == 0);
    });
    // A command that was not confirmed is told once, by the poll that shows how it ended.
    if (std::optional<PillEvent> settled = requests.pending_kill_switch.settle(*report)) {
      std::erase_if(events, [](const PillEvent& event) {
        return event.change == PillChange::kill_switch_engaged ||
               event.change == PillChange::rearmed;
      });
      events.push_back(*settled);
    }
    if (!events.empty() && state.on_changes) state.on_changes(events);
  });
}

}  // namespace brisel::pill
