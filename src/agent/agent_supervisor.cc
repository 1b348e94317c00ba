/*
 * Keeps one shared picture of the agent, made of the settings in force, the last finding on the
 * port and the last failed set-up, and updates it around launcher and probe calls. Probe answers
 * are recorded through remember(), while a start sequence also replaces the settings and the
 * set-up result. mutex_ guards this picture and daemon_.mutex guards the child handle and its log;
 * neither is held here across a probe or a launch.
 */
#include "agent/agent_supervisor.h"

#include "agent/agent_launcher.h"
#include "probe/socket_owner.h"

namespace brisel::agent {

AgentSettings AgentSupervisor::settings() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

PortState AgentSupervisor::port_state() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return port_;
}

std::optional<CommandOutcome> AgentSupervisor::failed_setup() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failed_setup_;
}

std::optional<Daemon::LogFile> AgentSupervisor::own_daemon_log() {
  const std::lock_guard<std::mutex> lock(daemon_.mutex);
  return daemon_.log;
}

void AgentSupervisor::remember(const probe::ProbeAnswer& answer) {
  const std::lock_guard<std::mutex> lock(mutex_);
  port_.holder = answer.holder;
  port_.holder_uid = answer.holder_uid;
  port_.answered = answer.body.has_value();
}

AgentSettings AgentSupervisor::read_settings() {
  AgentSettings settings = read_agent_settings();
  const std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
  return settings;
}

AgentSettings AgentSupervisor::start() {
  StartReport report;
  AgentSettings settings = start_agent(paths_, daemon_, &report);
  // remember() locks mutex_ itself and std::mutex is not recursive, so this call has to come
  // before the lock below.
  remember(report.port);
  const std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
  failed_setup_ = std::move(report.failed_setup);
  return settings;
}

std::optional<AgentSettings> AgentSupervisor::start_again(const std::function<void()>& before_start,
                                                          bool end_ours) {
  // Ours only, and only when it does not answer: it is killed as at the end of the process.
  constexpr std::chrono::milliseconds kGoneBound{2000};
  // The conditions are tested in order, so a daemon that has already exited costs no probe. Once
  // stop() has taken the handle out, started_one below is false and the plain start sequence runs.
  if (end_ours && own_daemon_running() && !ask("/health", false, {}, kLivenessAnswerBound).body)
    stop(kGoneBound);
  if (own_daemon_running()) return std::nullopt;
  // The port config.json names now: the user may have mended the settings since.
  const probe::ProbeAnswer found =
      probe::ask_agent(read_agent_settings().port, "/health", std::nullopt);
  remember(found);
  if (found.body || found.holder == probe::PortHolder::other_user) return std::nullopt;
  if (before_start) before_start();
  bool started_one = false;
  {
    // The block releases daemon_.mutex before the start functions are handed the same daemon_.
    const std::lock_guard<std::mutex> lock(daemon_.mutex);
    started_one = daemon_.child.has_value();
  }
  // Ours is collected first (and left alone should it still run); with none of ours (this process
  // started none, or its start failed) the start sequence runs as at start-up.
  StartReport report;
  std::optional<AgentSettings> settings;
  if (started_one) {
    settings = restart_exited_daemon(paths_, daemon_, &report);
  } else {
    settings = start_agent(paths_, daemon_, &report);
  }
  // Without settings no start sequence ran, so the report still holds its defaults and must not
  // overwrite what the probe above found.
  if (!settings) return std::nullopt;
  remember(report.port);
  const std::lock_guard<std::mutex> lock(mutex_);
  settings_ = *settings;
  failed_setup_ = std::move(report.failed_setup);
  return settings;
}

probe::ProbeAnswer AgentSupervisor::ask(std::string_view path, bool with_token,
                                        const std::stop_token& stop,
                                        std::chrono::milliseconds deadline) {
  // A copy, so mutex_ is free during the exchange and the token view below stays valid even if
  // another thread replaces the settings.
  const AgentSettings current = settings();
  probe::ProbeAnswer answer = probe::ask_agent(
      current.port, path,
      with_token ? std::optional<std::string_view>(current.pill_token) : std::nullopt, stop,
      probe::OwnerCheck::required, deadline);
  // A cancelled exchange says nothing about the port, so the previous finding stays.
  if (!stop.stop_requested()) remember(answer);
  return answer;
}

probe::ProbeAnswer AgentSupervisor::look_at_port() {
  probe::ProbeAnswer answer = probe::loopback_port_holder(settings().port);
  remember(answer);
  return answer;
}

bool AgentSupervisor::own_daemon_serves() {
  const std::optional<pid_t> pid = own_daemon_pid();
  // An exited daemon keeps its handle until it is collected, so having a pid does not prove that
  // it still runs.
  if (!pid || !own_daemon_running()) return false;
  const std::optional<std::uint64_t> inode = probe::listener_inode(settings().port);
  return inode && probe::process_holds_socket(*pid, *inode);
}

std::optional<int> AgentSupervisor::own_daemon_exit_status() {
  return owned_daemon_exit_status(daemon_);
}

bool AgentSupervisor::own_daemon_running() {
  return owned_daemon_running(daemon_);
}

std::optional<pid_t> AgentSupervisor::own_daemon_pid() {
  const std::lock_guard<std::mutex> lock(daemon_.mutex);
  if (!daemon_.child) return std::nullopt;
  return daemon_.child->pid;
}

void AgentSupervisor::stop(std::chrono::milliseconds gone_bound) {
  stop_agent(daemon_, gone_bound);
}

}  // namespace brisel::agent
