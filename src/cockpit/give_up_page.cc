/*
 * Turns an agent diagnosis into sentences for the user and wraps them in an HTML page returned as
 * a data: address. give_up_page gets the sentences from likely_causes, which keeps them as plain
 * text, and escapes them as it writes the list. Neither function keeps state between calls: the
 * page depends on the arguments and on one look at the disk, for the log.
 */
#include "cockpit/give_up_page.h"

#include "agent/agent_home.h"
#include "agent/agent_launcher.h"
#include "agent/agent_settings.h"
#include "pages/html_text.h"
#include "pages/page_style.h"

namespace brisel::cockpit {

std::vector<std::string> likely_causes(const AgentDiagnosis& diagnosis, std::uint16_t port) {
  std::vector<std::string> causes;
  const std::string port_text = std::to_string(port);
  if (diagnosis.setup_failed) {
    // The failure text finishes the sentence begun here, and no full stop is added after it.
    causes.push_back("Brisel could not set up the agent in its home folder, " +
                     diagnosis.config_file.parent_path().string() + ": the first-run set-up " +
                     *diagnosis.setup_failed);
  }
  if (diagnosis.owned_daemon_status) {
    std::string cause = "The agent that Brisel started " +
                        agent::describe_wait_status(*diagnosis.owned_daemon_status) + ".";
    // One cause, one message: a settings file the shell cannot read is told below, in its words.
    if (diagnosis.log_said && !diagnosis.config_problem)
      cause += " Its last words: " + *diagnosis.log_said;
    // Stands apart from the condition above, so an unwritten log is told even when a settings
    // problem keeps the last words out.
    if (diagnosis.log_unwritten)
      cause += " Its log, " + diagnosis.log_unwritten->string() + ", could not be written.";
    causes.push_back(std::move(cause));
  }
  if (diagnosis.config_problem) {
    causes.push_back("The agent's settings file, " + diagnosis.config_file.string() +
                     ", cannot be used: " + *diagnosis.config_problem + ". Brisel used port " +
                     port_text +
                     ", the default, because the file cannot be read. Fix the file, or move it "
                     "away: \u201cOpen cockpit\u201d then makes a new one.");
  }
  if (diagnosis.unwritable_home) {
    causes.push_back("The agent's home folder, " + diagnosis.unwritable_home->string() +
                     ", cannot be written.");
  }
  // The causes above can add up, but this chain gives at most one sentence about the port. The
  // more specific finding comes first: with token_refused and port_accepts both set, only the
  // refused token is told, since "it is not the agent" would contradict it.
  if (diagnosis.other_user) {
    causes.push_back("Port " + port_text + " is held by a program of another user (uid " +
                     std::to_string(*diagnosis.other_user) +
                     "). Brisel sent it nothing. To reach your agent, free the port (that user "
                     "or an administrator can end the program), or choose another port in " +
                     diagnosis.config_file.string() + " (its \"port\").");
  } else if (diagnosis.own_daemon_not_on_port) {
    causes.push_back(
        "The agent that Brisel started runs, but another program of yours holds port " + port_text +
        ".");
  } else if (diagnosis.token_refused) {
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
  // The policy blocks scripts and outside loads. Its style-src part must stay, or the inline style
  // in kPageBody would be ignored.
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
    // Causes can carry file paths and the agent's own output, so a "<" in them must show as a
    // character and not start a tag.
    for (const std::string& cause : causes) html += "<li>" + pages::escape_html(cause) + "</li>";
    html += "</ul>";
  }
  // The optional is tested first, so the path is read only when there is one.
  if (log && agent::path_status_succeeds(*log))
    html += "<p>The agent's log: <code>" + pages::escape_html(log->string()) + "</code></p>";
  html +=
      "<p>To try again, choose \xE2\x80\x9COpen cockpit\xE2\x80\x9D in the tray "
      "menu.</p></body></html>";
  return pages::html_data_address(html);
}

}  // namespace brisel::cockpit
