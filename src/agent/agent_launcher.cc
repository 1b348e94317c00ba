#include "agent/agent_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "agent/agent_home.h"
#include "base/child_process.h"
#include "base/process_handle.h"
#include "base/unique_fd.h"
#include "probe/probe.h"

namespace brisel::agent {

CommandOutcome run_agent_command(const AgentPaths& paths, std::vector<std::string> args,
                                 std::chrono::milliseconds limit) {
  AgentCommand command = build_agent_command(paths, std::move(args));
  command.input.mode = StreamMode::null_device;
  command.output.mode = StreamMode::capture;
  command.error.mode = StreamMode::capture;
  std::optional<CompletedCommand> completed = run_command(command, limit);
  if (!completed) return CommandOutcome{};  // not started
  CommandOutcome outcome;
  outcome.started = true;
  outcome.timed_out = completed->timed_out;
  outcome.wait_status = completed->wait_status;
  outcome.error_text = std::move(completed->error);
  outcome.output_text = std::move(completed->output);
  return outcome;
}

bool CommandOutcome::succeeded() const {
  return started && !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

bool CommandOutcome::not_saved() const {
  return succeeded() && error_text.find(kNotSavedWarning) != std::string::npos;
}

std::string first_output_line(std::string_view text) {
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

std::string describe_wait_status(int wait_status) {
  if (WIFEXITED(wait_status))
    return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    const char* name = ::sigdescr_np(signal);
    return "was ended by signal " + std::to_string(signal) +
           (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

std::optional<std::string> run_agent_query(AgentCommand command, std::chrono::milliseconds limit,
                                           const std::stop_token& stop) {
  command.input.mode = StreamMode::null_device;
  command.output.mode = StreamMode::capture;
  command.error.mode = StreamMode::null_device;
  std::optional<CompletedCommand> completed = run_command(command, limit, stop);
  if (!completed || completed->stopped) return std::nullopt;
  return std::move(completed->output);
}

AgentSettings start_agent(const AgentPaths& paths, Daemon& daemon, StartReport* report) {
  // The settings read next are what the set-up left, or the defaults; a set-up that failed is
  // kept for the user, since it is the reason for what follows.
  std::optional<CommandOutcome> failed_setup;
  if (!path_status_succeeds(resolve_agent_home() / "config.json")) {
    CommandOutcome setup = run_agent_command(paths, kSetupArgs, kSetupTimeLimit);
    if (!setup.succeeded() || !path_status_succeeds(resolve_agent_home() / "config.json"))
      failed_setup = std::move(setup);
  }
  AgentSettings settings = read_agent_settings();
  const probe::ProbeAnswer found = probe::ask_agent(settings.port, "/health", std::nullopt);
  if (report != nullptr) *report = StartReport{found, std::move(failed_setup)};
  // An agent of this user already serves; another user's program is left alone and told of.
  if (found.body || found.holder == probe::PortHolder::other_user) return settings;

  // The home is resolved again: the setup may have created the directory that now wins. A home
  // made here is the user's alone, as the agent makes it.
  const std::filesystem::path home = resolve_agent_home();
  const std::filesystem::path logs = home / "logs";
  std::error_code ignored;
  if (!path_status_succeeds(home)) {
    std::filesystem::create_directories(home.parent_path(), ignored);
    ::mkdir(home.c_str(), 0700);
  }
  std::filesystem::create_directories(logs, ignored);
  // The previous daemon's output (often the reason it ended) is kept beside the new log.
  std::filesystem::rename(logs / kDaemonLogName, logs / kPreviousDaemonLogName, ignored);
  UniqueFd log = above_standard_descriptors(UniqueFd(
      ::open((logs / kDaemonLogName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)));

  AgentCommand command = end_with_this_process(build_agent_command(paths, {"start"}));
  command.env.emplace_back("NIMBRA_PARENT_PID", std::to_string(::getpid()));
  // Output and error share one open file description, so one file position: their writes
  // interleave without overwriting each other.
  UniqueFd log_copy;
  if (log) {
    log_copy = UniqueFd(::fcntl(log.get(), F_DUPFD_CLOEXEC, 3));
    if (log_copy) {
      command.output = {StreamMode::descriptor, log.get()};
      command.error = {StreamMode::descriptor, log_copy.get()};
    } else {
      log.reset();
    }
  }

  std::optional<Daemon::LogFile> log_file;
  struct stat opened {};
  if (log && ::fstat(log.get(), &opened) == 0)
    log_file = Daemon::LogFile{opened.st_dev, opened.st_ino};
  if (std::optional<ChildHandle> child = spawn_command(command)) {
    const std::lock_guard<std::mutex> lock(daemon.mutex);
    daemon.child = *child;
    daemon.log = log_file;
  }
  return settings;
}

std::filesystem::path daemon_log_path() {
  return resolve_agent_home() / "logs" / kDaemonLogName;
}

std::optional<int> owned_daemon_exit_status(Daemon& daemon) {
  const std::lock_guard<std::mutex> lock(daemon.mutex);
  if (!daemon.child) return std::nullopt;
  // WNOWAIT: the status is read but the child is not collected, so its id stays reserved while
  // the handle names it.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(daemon.child->pid), &info, WEXITED | WNOHANG | WNOWAIT) !=
      0) {
    return std::nullopt;
  }
  if (info.si_pid != daemon.child->pid) return std::nullopt;  // still running
  if (info.si_code == CLD_EXITED) return W_EXITCODE(info.si_status, 0);
  return W_EXITCODE(0, info.si_status);  // killed or dumped: the signal's number
}

bool owned_daemon_running(Daemon& daemon) {
  {
    const std::lock_guard<std::mutex> lock(daemon.mutex);
    if (!daemon.child) return false;
  }
  return !owned_daemon_exit_status(daemon);
}

UniqueFd owned_daemon_descriptor(Daemon& daemon) {
  const std::lock_guard<std::mutex> lock(daemon.mutex);
  if (!daemon.child) return {};
  // The child is not collected before its handle is dropped, so the id still names it here.
  return open_process_descriptor(daemon.child->pid);
}

std::optional<AgentSettings> restart_exited_daemon(const AgentPaths& paths, Daemon& daemon,
                                                   StartReport* report) {
  {
    const std::lock_guard<std::mutex> lock(daemon.mutex);
    if (!daemon.child) return std::nullopt;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(daemon.child->pid), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid != daemon.child->pid) {
      return std::nullopt;  // still running (or not ours to collect): left alone
    }
    daemon.child.reset();  // collected: the handle no longer names a process
  }
  return start_agent(paths, daemon, report);
}

void stop_agent(Daemon& daemon, std::chrono::milliseconds gone_bound) {
  std::optional<ChildHandle> child;
  {
    const std::lock_guard<std::mutex> lock(daemon.mutex);
    child = std::exchange(daemon.child, std::nullopt);
  }
  if (!child || ::kill(child->pid, SIGKILL) != 0 || gone_bound.count() <= 0) return;
  // Reaped only here, once no handle names it any more, so its process id is not reused early.
  const auto deadline = std::chrono::steady_clock::now() + gone_bound;
  for (;;) {
    const pid_t reaped = ::waitpid(child->pid, nullptr, WNOHANG);
    if (reaped != 0 || std::chrono::steady_clock::now() >= deadline)
      return;  // reaped, not ours, or time is up
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace brisel::agent
