/*
 * Builds the page shown when the cockpit could not be opened. diagnose_agent() gathers the facts
 * by probing the port and reading the settings, the home folder and the log; likely_causes() turns
 * them into sentences without any further probing; give_up_page() sets these in HTML and returns
 * the page as an address a window can navigate to. The facts about the port build on one another,
 * and likely_causes() relies on that order.
 */
#include "cockpit/give_up_page.h"

#include <fcntl.h>
#include <unistd.h>

#include "agent/agent_home.h"
#include "agent/agent_launcher.h"
#include "agent/agent_settings.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "pages/html_text.h"
#include "pages/page_style.h"
#include "probe/probe.h"

namespace brisel::cockpit {

// Finds the last line with visible text by reading only the end of the file, so the cost stays the
// same however long the log has grown. Nothing is returned for an empty file, a failed read or a
// tail of white space only.
std::optional<std::string> last_log_line(const std::filesystem::path& path) {
  UniqueFd fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  constexpr off_t kTail = 4096;
  const off_t size = ::lseek(fd.get(), 0, SEEK_END);
  if (size <= 0) return std::nullopt;
  // A file of 10000 bytes is read from offset 5904; one of 4096 bytes or fewer is read whole.
  const off_t from = size > kTail ? size - kTail : 0;
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  const ssize_t got = ::pread(fd.get(), tail.data(), tail.size(), from);
  if (got <= 0) return std::nullopt;
  // The read may give fewer bytes than asked for, and the zero bytes left over must not count as
  // log text.
  tail.resize(static_cast<std::size_t>(got));
  const std::size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return std::nullopt;
  // Searching backwards from the last visible character skips the line ends that close the file.
  // For "a\nb\n" end is 2 and the newline found is at 1, so the line is "b". With no newline in
  // the tail, the line starts where the tail does.
  const std::size_t newline = tail.find_last_of("\r\n", end);
  const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
  std::string line = tail.substr(start, end + 1 - start);
  constexpr std::size_t kLongest = 300;
  // The end of a long line is kept: of 450 bytes the first 150 go. This cut, like the start of the
  // tail, can fall inside a character, which is why the trimming below comes after it.
  if (line.size() > kLongest) line.erase(0, line.size() - kLongest);
  // Only whole characters: a cut sequence at the front and anything after a bad byte go.
  while (!line.empty() && (static_cast<unsigned char>(line.front()) & 0xC0) == 0x80)
    line.erase(0, 1);
  // When the whole line is valid the position equals its size, and nothing is cut.
  line.resize(first_invalid_utf8(line));
  if (line.empty()) return std::nullopt;
  return line;
}

// Makes blocking probes of the port, up to three of them, and takes no stop token.
AgentDiagnosis diagnose_agent(std::uint16_t port, const std::string& pill_token,
                              agent::Daemon* daemon, const std::filesystem::path& log) {
  AgentDiagnosis diagnosis;
  diagnosis.port_accepts = probe::loopback_port_accepts(port);
  // Each probe runs only when the one before it succeeded, so token_refused implies
  // health_answered, which implies port_accepts.
  diagnosis.health_answered =
      diagnosis.port_accepts && probe::probe_agent(port, "/health", std::nullopt).has_value();
  // An agent that answers but refuses this home's token belongs to another home or user.
  diagnosis.token_refused =
      diagnosis.health_answered &&
      !probe::probe_agent(port, "/pill", std::string_view(pill_token)).has_value();
  const agent::SettingsRead settings = agent::read_agent_settings_explained();
  diagnosis.config_file = settings.file;
  diagnosis.config_problem = settings.problem;
  const std::filesystem::path home = agent::resolve_agent_home();
  // Creating files in a folder needs both write and search permission. A home whose status cannot
  // be read is not reported as unwritable.
  if (agent::path_status_succeeds(home) && ::access(home.c_str(), W_OK | X_OK) != 0)
    diagnosis.unwritable_home = home;
  if (daemon != nullptr) diagnosis.owned_daemon_status = agent::owned_daemon_exit_status(*daemon);
  // The log is quoted only when the daemon this process started has ended; otherwise its last line
  // would explain nothing about this failure.
  if (diagnosis.owned_daemon_status) diagnosis.log_said = last_log_line(log);
  return diagnosis;
}

// Several causes can hold at once, and each adds its own sentence, but the port contributes at
// most one. The list is empty when nothing accepts on the port and no other problem was found.
std::vector<std::string> likely_causes(const AgentDiagnosis& diagnosis, std::uint16_t port) {
  std::vector<std::string> causes;
  const std::string port_text = std::to_string(port);
  if (diagnosis.owned_daemon_status) {
    std::string cause = "The agent that Brisel started " +
                        agent::describe_wait_status(*diagnosis.owned_daemon_status) + ".";
    if (diagnosis.log_said) cause += " Its last words: " + *diagnosis.log_said;
    causes.push_back(std::move(cause));
  }
  if (diagnosis.config_problem) {
    causes.push_back("The agent's settings file, " + diagnosis.config_file.string() +
                     ", cannot be used: " + *diagnosis.config_problem + ". Brisel used port " +
                     port_text + ", the default, because the file cannot be read.");
  }
  if (diagnosis.unwritable_home) {
    causes.push_back("The agent's home folder, " + diagnosis.unwritable_home->string() +
                     ", cannot be written.");
  }
  // The most specific finding must be tested first: a refused token also has health_answered and
  // port_accepts set, and would otherwise be reported as an agent that gave no address.
  if (diagnosis.token_refused) {
    causes.push_back("Another agent answers on port " + port_text +
                     " and refuses this home's token: it may be another user's or another "
                     "home's agent.");
  } else if (diagnosis.health_answered) {
    causes.push_back("The agent answers on port " + port_text + " but gave no cockpit address.");
  } else if (diagnosis.port_accepts) {
    causes.push_back("Another program answers on port " + port_text + ": it is not the agent.");
  }
  return causes;
}

std::string give_up_page(std::uint16_t port, const std::optional<std::filesystem::path>& log,
                         const AgentDiagnosis& diagnosis) {
  // The policy lets the page load nothing and run no script; only inline styles are allowed, which
  // the page needs for its look.
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">"
      "<title>The agent did not answer</title></head>";
  html += pages::kPageBody;
  html +=
      "<h2>The agent did not answer</h2>"
      "<p>Brisel waited for the agent on 127.0.0.1, port ";
  html += std::to_string(port);
  html += ", and gave up.</p>";
  const std::vector<std::string> causes = likely_causes(diagnosis, port);
  if (causes.empty()) {
    html += "<p>Brisel cannot tell why.</p>";
  } else {
    html += "<p>Likely cause:</p><ul>";
    // Causes are plain text until here and can contain file paths and a line of the log, so they
    // must be escaped before they join the markup.
    for (const std::string& cause : causes) html += "<li>" + pages::escape_html(cause) + "</li>";
    html += "</ul>";
  }
  // The log is named only when there is something at that path, so the page does not send the user
  // to a file that was never written.
  if (log && agent::path_status_succeeds(*log))
    html += "<p>The agent's log: <code>" + pages::escape_html(log->string()) + "</code></p>";
  html +=
      "<p>To try again, choose \xE2\x80\x9COpen cockpit\xE2\x80\x9D in the tray "
      "menu.</p></body></html>";
  return pages::html_data_address(html);
}

}  // namespace brisel::cockpit
