#pragma once
// The one owner of the running agent: its verified files, the settings read from config.json, the
// daemon this process started, and who holds the agent's port. Every exchange with the agent goes
// through it, so no token is sent and no answer trusted before the kernel has said that the
// program on the port is this user's; another user's program on the port is told apart and
// remembered, so that nothing starts, signs in or navigates to it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "agent/agent_launcher.h"
#include "agent/agent_paths.h"
#include "agent/agent_settings.h"
#include "agent/daemon.h"
#include "probe/probe.h"

namespace brisel::agent {

// How long the agent has to answer "/health" when the supervisor checks that the daemon it
// started still answers: a healthy agent answers in a millisecond.
inline constexpr std::chrono::milliseconds kLivenessAnswerBound{1500};

// What the supervisor last found on the agent's port.
struct PortState {
  probe::PortHolder holder = probe::PortHolder::nobody;
  std::optional<std::uint32_t> holder_uid;  // when the kernel named the owner
  bool answered = false;                    // the last exchange got an answer with status 200
};

class AgentSupervisor {
 public:
  explicit AgentSupervisor(AgentPaths paths) : paths_(std::move(paths)) {}
  AgentSupervisor(const AgentSupervisor&) = delete;
  AgentSupervisor& operator=(const AgentSupervisor&) = delete;

  const AgentPaths& paths() const { return paths_; }
  Daemon& daemon() { return daemon_; }

  // The settings in force: those read by the last start sequence. Any thread.
  AgentSettings settings() const;
  // Who held the port at the last exchange. Any thread.
  PortState port_state() const;
  // The first-run set-up of the last start sequence, when it failed or left no config.json.
  std::optional<CommandOutcome> failed_setup() const;
  // The log file the daemon this process started was given, when one could be opened.
  std::optional<Daemon::LogFile> own_daemon_log();

  // Reads config.json into the settings in force, starting nothing (files that fail their check).
  AgentSettings read_settings();

  // The start sequence: first-run setup when config.json is missing, the settings, then one
  // "/health" exchange: an answer from a program of this user counts as an agent already
  // serving; another user's program on the port starts nothing (the daemon could not listen, and
  // nothing must reach that program); otherwise the daemon starts with its log.
  AgentSettings start();

  // The way back, only when the daemon this process started is not running (there is none, or it
  // has exited) and no agent of this user answers: the exited daemon is collected and the start
  // sequence runs again, after `before_start` (may be empty). With `end_ours` (the daemon this
  // process started runs but does not answer), that daemon is killed first. Nothing is done while
  // another user's program holds the port. Returns the settings read then; nothing when it left
  // things as they were.
  std::optional<AgentSettings> start_again(const std::function<void()>& before_start = {},
                                           bool end_ours = false);

  // One exchange with the agent on the port of the settings in force, with the status token when
  // `with_token`; checked as probe::ask_agent checks, and remembered in port_state().
  probe::ProbeAnswer ask(std::string_view path, bool with_token, const std::stop_token& stop = {},
                         std::chrono::milliseconds deadline = probe::kProbeTotalDeadline);

  // Who accepts a connection on the port now; nothing is sent. Remembered like ask().
  probe::ProbeAnswer look_at_port();

  // True when the socket listening on the port belongs to the daemon this process started (its
  // inode is among the daemon's descriptors).
  bool own_daemon_serves();

  // The waitpid status of the daemon this process started, once it has exited (not collected).
  std::optional<int> own_daemon_exit_status();
  // True while the daemon this process started runs.
  bool own_daemon_running();
  // The process id of the daemon this process started, while it has one.
  std::optional<pid_t> own_daemon_pid();

  // Kills the daemon this process started (see stop_agent).
  void stop(std::chrono::milliseconds gone_bound = std::chrono::milliseconds(0));

 private:
  void remember(const probe::ProbeAnswer& answer);

  const AgentPaths paths_;
  Daemon daemon_;
  mutable std::mutex mutex_;  // over settings_ and port_
  AgentSettings settings_;
  PortState port_;
  std::optional<CommandOutcome> failed_setup_;
};

}  // namespace brisel::agent
