#pragma once
// The pill thread: opens the cockpit, then asks the agent for its status every 30 seconds, shows
// it in the tray and reports its transitions. A request to poll now (after a kill or re-arm from
// the menu) adds one poll at once without moving the 30-second cadence; a request for the cockpit
// switch runs it again before that poll; the owner's stop signal ends the thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "agent/agent_supervisor.h"
#include "agent/kept_agent_files.h"
#include "base/stop_wait.h"
#include "cockpit/agent_restart.h"
#include "cockpit/cockpit_switch.h"
#include "pill/kill_switch_request.h"
#include "pill/pill_changes.h"
#include "platform/platform.h"

namespace brisel::pill {

inline constexpr std::chrono::seconds kPillPollInterval{30};
// Between polls, while the daemon this process started runs, its "/health" is checked this often;
// this many misses in a row (each bounded by agent::kLivenessAnswerBound) with its process still
// there make it "not answering".
inline constexpr std::chrono::seconds kLivenessInterval{2};
inline constexpr int kLivenessMisses = 2;

// Handed to the thread by value at set-up; the thread owns it alone.
struct PillLoopState {
  std::shared_ptr<platform::App> app;
  std::shared_ptr<platform::Tray> tray;  // the icon "pill"
  // The running agent: its port, token, daemon and who holds the port. Outlives the thread (held
  // by run()).
  agent::AgentSupervisor* supervisor = nullptr;
  std::shared_ptr<platform::MenuItem> health_item;  // the menu item "health"
  cockpit::HealthWait health_wait;                  // the cockpit switch's wait for the agent
  // Told of the transitions each poll finds (on the pill thread); may be empty.
  std::function<void(const std::vector<PillEvent>&)> on_changes;
  std::string splash_url;  // shown while the start sequence runs again
  // After the start sequence has run again (on the pill thread); may be empty.
  std::function<void()> on_agent_started;
  // The installed files against those verified at start-up; may be empty.
  std::function<agent::InstalledFiles()> installed_state;
};

// What other threads ask of the pill thread.
struct PillRequests {
  WakeSignal wake;                          // ends the wait between polls: one poll at once
  std::atomic<bool> cockpit_switch{false};  // run the cockpit switch again before that poll
  std::atomic<bool> start_again{false};     // run the start sequence again if no agent is left
  // The kill-switch state a menu command has just told the user about (1 engaged, 0 re-armed):
  // the next poll does not tell it a second time.
  std::atomic<int> announced_kill_switch{-1};

  std::atomic<bool> poll_asked{false};  // a poll was asked for, apart from the regular ones

  void poll_now() {
    poll_asked = true;
    wake.notify();
  }
  void switch_to_cockpit_again() {
    cockpit_switch = true;
    poll_now();
  }
  // The way back: when no agent answers and none of ours runs, the start sequence again and then
  // the cockpit switch; otherwise the cockpit switch only when `then_switch`.
  void open_cockpit(bool then_switch) {
    start_again = true;
    if (then_switch) cockpit_switch = true;
    poll_now();
  }
  void announce_kill_switch(bool engaged) { announced_kill_switch = engaged ? 1 : 0; }
  // A menu command asked for this kill-switch state and was not confirmed: the poll that shows
  // the outcome tells it, once.
  PendingKillSwitch pending_kill_switch;
};

// One poll: "/pill" with the bearer token (sent only to a program of this user), rendered and
// applied to the tray and the health item. `hung`: the daemon this process started has missed its
// liveness checks; it is reported as not answering without another wait for it. Rendered and
// applied to the tray and the health item. Another user's program on the port is told as such,
// and the window leaves the agent's pages for the give-up page, so that no page of the user's
// goes on talking to it. A stop requested on `stop` ends the probe at once; then nothing is
// applied or returned.
std::optional<PillReport> poll_pill_once(const PillLoopState& state,
                                         const std::stop_token& stop = {}, bool hung = false);

// The cadence: `poll` at once, then again `interval` after each regular poll has ended. A
// notification of `poll_now` adds one poll at once and keeps the next regular poll where it was;
// one made before the first poll adds nothing.
// Returns when `stop` is requested (at once, also in the middle of a wait).
void run_poll_cadence(const std::stop_token& stop, WakeSignal& poll_now,
                      std::chrono::steady_clock::duration interval,
                      const std::function<void()>& poll);

// The thread body: the cockpit switch, then poll_pill_once every kPillPollInterval and when asked,
// its transitions handed to state.on_changes, the liveness checks of the daemon this process
// started in between (a hung one is told at once), the start sequence again when asked (a hung
// daemon of ours is ended first), and the cockpit switch again when requested, until `stop` is
// requested.
void run_pill_loop(PillLoopState state, const std::stop_token& stop, PillRequests& requests);

}  // namespace brisel::pill
