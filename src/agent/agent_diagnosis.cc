#include "agent/agent_diagnosis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/agent_home.h"
#include "agent/agent_settings.h"
#include "base/regular_file.h"
#include "base/utf8.h"

namespace brisel::agent {

std::optional<std::string> last_log_line(const std::filesystem::path& path) {
  UniqueFd fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  constexpr off_t kTail = 4096;
  const off_t size = ::lseek(fd.get(), 0, SEEK_END);
  if (size <= 0) return std::nullopt;
  const off_t from = size > kTail ? size - kTail : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  const ssize_t got = ::pread(fd.get(), tail.data(), tail.size(), from);
  if (got <= 0) return std::nullopt;
  tail.resize(static_cast<std::size_t>(got));
  const std::size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return std::nullopt;
  const std::size_t newline = tail.find_last_of("\r\n", end);
  const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
  std::string line = tail.substr(start, end + 1 - start);
  constexpr std::size_t kLongest = 300;
  if (line.size() > kLongest) line.erase(0, line.size() - kLongest);
  // Only whole characters: a cut sequence at the front and anything after a bad byte go.
  while (!line.empty() && (static_cast<unsigned char>(line.front()) & 0xC0) == 0x80)
    line.erase(0, 1);
  line.resize(first_invalid_utf8(line));
  if (line.empty()) return std::nullopt;
  return line;
}

AgentDiagnosis diagnose_agent(AgentSupervisor& supervisor, const std::filesystem::path& log) {
  AgentDiagnosis diagnosis;
  const probe::ProbeAnswer holder = supervisor.look_at_port();
  diagnosis.port_accepts = holder.holder != probe::PortHolder::nobody;
  if (holder.holder == probe::PortHolder::other_user) diagnosis.other_user = holder.holder_uid;
  diagnosis.health_answered = holder.holder == probe::PortHolder::own_user &&
                              supervisor.ask("/health", false).body.has_value();
  diagnosis.own_daemon_not_on_port = holder.holder == probe::PortHolder::own_user &&
                                     supervisor.own_daemon_running() &&
                                     !supervisor.own_daemon_serves();
  // An agent of this user that answers but refuses this home's token belongs to another home.
  diagnosis.token_refused =
      diagnosis.health_answered && !supervisor.ask("/pill", true).body.has_value();
  const SettingsRead settings = read_agent_settings_explained();
  diagnosis.config_file = settings.file;
  diagnosis.config_problem = settings.problem;
  const std::filesystem::path home = resolve_agent_home();
  if (path_status_succeeds(home) && ::access(home.c_str(), W_OK | X_OK) != 0)
    diagnosis.unwritable_home = home;
  diagnosis.owned_daemon_status = supervisor.own_daemon_exit_status();
  if (diagnosis.owned_daemon_status) {
    // Only this daemon's own words: the file must be the one its start opened for it.
    const std::optional<Daemon::LogFile> given = supervisor.own_daemon_log();
    struct stat now {};
    if (given && ::stat(log.c_str(), &now) == 0 &&
        Daemon::LogFile{now.st_dev, now.st_ino} == *given) {
      diagnosis.log_said = last_log_line(log);
    } else if (!given) {
      diagnosis.log_unwritten = log;
    }
  }
  if (const std::optional<CommandOutcome> setup = supervisor.failed_setup()) {
    std::string how = !setup->started    ? "could not be started"
                      : setup->timed_out ? "did not finish in time"
                                         : describe_wait_status(setup->wait_status);
    if (setup->succeeded()) how = "left no settings file";
    if (const std::string said = first_output_line(setup->error_text); !said.empty())
      how += ". It said: " + said;
    diagnosis.setup_failed = std::move(how);
  }
  return diagnosis;
}

}  // namespace brisel::agent
