#pragma once
// Running the agent: the one-shot commands, the start sequence with the daemon and its log, and
// the stop of the daemon at exit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_command.h"
#include "agent/agent_paths.h"
#include "agent/agent_settings.h"
#include "agent/daemon.h"
#include "base/unique_fd.h"
#include "probe/probe.h"

namespace brisel::agent {

// Upper bounds for commands that are waited for, so that a hung agent cannot block its caller (the
// tray runs its commands on the UI thread) for ever: past them the command is killed and reaped.
inline constexpr std::chrono::milliseconds kOneShotTimeLimit{15'000};
inline constexpr std::chrono::milliseconds kSetupTimeLimit{60'000};
inline constexpr std::chrono::milliseconds kLinkQueryTimeLimit{20'000};

inline constexpr char kDaemonLogName[] = "desktop-daemon.log";
inline constexpr char kPreviousDaemonLogName[] = "desktop-daemon.log.1";

inline const std::vector<std::string> kSetupArgs = {"setup", "--mode", "demo", "--yes", "--json"};

// How a one-shot agent command ended, for the caller that reports a failure.
struct CommandOutcome {
  bool started = false;
  bool timed_out = false;
  int wait_status = 0;      // as waitpid reports it
  std::string error_text;   // the command's standard error, bounded like captured output
  std::string output_text;  // its standard output, bounded the same way
  bool succeeded() const;   // started, ended in time, with exit status 0
  // Succeeded, but the agent said that it could not store the new state: it holds only until the
  // agent restarts.
  bool not_saved() const;
};

// How the agent says on its error output that a change took effect but was not stored.
inline constexpr char kNotSavedWarning[] = "warning: not saved:";

// Builds the command and runs it to completion with input from the null device and output and
// error captured (at most `limit`, then it is killed); returns how it ended.
CommandOutcome run_agent_command(const AgentPaths& paths, std::vector<std::string> args,
                                 std::chrono::milliseconds limit = kOneShotTimeLimit);

// The first non-empty line of an agent command's output, short enough for a notice or a page
// (longer ones are cut, in whole characters, with "…").
std::string first_output_line(std::string_view text);

// "exited with status 3", "was ended by signal 9 (Killed)".
std::string describe_wait_status(int wait_status);

// Runs a built command to completion with input from the null device, output captured and error
// to the null device. Returns the captured output (at most kMaxCapturedOutput bytes, also when the
// command was killed at the limit), or nothing when it could not start. A stop requested on
// `stop` kills it at once, and then nothing is returned.
std::optional<std::string> run_agent_query(AgentCommand command,
                                           std::chrono::milliseconds limit = kLinkQueryTimeLimit,
                                           const std::stop_token& stop = {});

// `command` run so that the kernel ends it (SIGKILL) when the thread that starts it ends: the last
// line for a daemon whose parent crashed, or was ended without its exit path. The thread's end,
// not the process's, sets it off, so the daemon is started only from threads that live as long as
// the process (the UI thread at start-up, the pill thread for a start again; that one is stopped
// only on the exit path, after the daemon). When the command's program cannot be executed (so
// that it still fails to start), the command is left as it is. One file per operating system
// (agent_launcher_<system>.cc): on Linux the process keeps its id, util-linux's setpriv sets the
// signal (--pdeathsig KILL) and executes the command; without setpriv the command is left as it
// is. A system without a parent-death signal (macOS) starts the command under a small watcher
// that kills it once this process has ended (a kqueue NOTE_EXIT on this process).
AgentCommand end_with_this_process(AgentCommand command);

// The start sequence: first-run setup when the agent home has no config.json, the settings, one
// "/health" probe, and unless an agent already answers, the daemon `start` with its output and
// error in <home>/logs/desktop-daemon.log. The daemon's handle goes into `daemon`, with the log it
// was given. The probe is checked (probe::ask_agent): only an answer from a program of this user
// counts as an agent already serving, and while another user's program holds the port no daemon
// is started. What the probe found, and a first-run set-up that failed, go into `report` when
// given.
struct StartReport {
  probe::ProbeAnswer port;
  // The set-up ran and failed, or left no config.json: how it ended and what it said.
  std::optional<CommandOutcome> failed_setup;
};
AgentSettings start_agent(const AgentPaths& paths, Daemon& daemon, StartReport* report = nullptr);

// <agent home>/logs/desktop-daemon.log, where the daemon's output goes.
std::filesystem::path daemon_log_path();

// The waitpid status of the daemon this process started, once it has exited; nothing while it
// runs or when this process started none. The child is not collected.
std::optional<int> owned_daemon_exit_status(Daemon& daemon);

// True while the daemon this process started runs (it has not exited).
bool owned_daemon_running(Daemon& daemon);

// A process descriptor of the daemon this process started, readable once it has ended; invalid
// when there is none or the system has no process descriptors.
UniqueFd owned_daemon_descriptor(Daemon& daemon);

// Only when the daemon this process started has exited: collects it and runs the start sequence
// again (setup when needed, settings, one probe, the daemon with its log); returns the settings.
// Nothing is done, and nothing returned, for a daemon that still runs or when this process
// started none: an agent this process does not own is never restarted.
std::optional<AgentSettings> restart_exited_daemon(const AgentPaths& paths, Daemon& daemon,
                                                   StartReport* report = nullptr);

// Takes the daemon's handle out and sends SIGKILL to it, then waits at most `gone_bound` (none by
// default) for it to be gone, collecting it. The handle is out first, so no handle ever names a
// reused process id.
void stop_agent(Daemon& daemon,
                std::chrono::milliseconds gone_bound = std::chrono::milliseconds(0));

}  // namespace brisel::agent
