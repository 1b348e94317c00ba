#include "cockpit/give_up_page.h"

#include "agent/agent_launcher.h"
#include "agent/agent_settings.h"
#include "agent/error_page.h"
#include "probe/probe.h"

namespace brisel::cockpit {

AgentDiagnosis diagnose_agent(std::uint16_t port, Daemon* daemon) {
  AgentDiagnosis diagnosis;
  diagnosis.port_accepts = loopback_port_accepts(port);
  diagnosis.health_answered =
      diagnosis.port_accepts && probe_agent(port, "/health", std::nullopt).has_value();
  diagnosis.config_unreadable = config_file_unreadable();
  if (daemon != nullptr) diagnosis.owned_daemon_status = owned_daemon_exit_status(*daemon);
  return diagnosis;
}

std::vector<std::string> likely_causes(const AgentDiagnosis& diagnosis, std::uint16_t port) {
  std::vector<std::string> causes;
  if (diagnosis.owned_daemon_status) {
    causes.push_back("The agent that Brisel started " +
                     describe_wait_status(*diagnosis.owned_daemon_status) + ".");
  }
  if (diagnosis.config_unreadable)
    causes.push_back("The agent's settings file, config.json, cannot be read.");
  if (diagnosis.health_answered) {
    causes.push_back("The agent answers on port " + std::to_string(port) +
                     " but gave no cockpit address.");
  } else if (diagnosis.port_accepts) {
    causes.push_back("Another program answers on port " + std::to_string(port) +
                     ": it is not the agent.");
  }
  return causes;
}

std::string give_up_page(std::uint16_t port, const std::filesystem::path& log,
                         const AgentDiagnosis& diagnosis) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">"
      "<title>The agent did not answer</title></head>"
      "<body style=\"font:16px system-ui;background:#0b0f14;color:#e6edf3;padding:48px\">"
      "<h2>The agent did not answer</h2>"
      "<p>Brisel waited for the agent on 127.0.0.1, port ";
  html += std::to_string(port);
  html += ", and gave up.</p>";
  const std::vector<std::string> causes = likely_causes(diagnosis, port);
  if (causes.empty()) {
    html += "<p>Brisel cannot tell why.</p>";
  } else {
    html += "<p>Likely cause:</p><ul>";
    for (const std::string& cause : causes) html += "<li>" + escape_html(cause) + "</li>";
    html += "</ul>";
  }
  html += "<p>The agent's log: <code>" + escape_html(log.string()) + "</code></p>";
  html +=
      "<p>To try again, choose \xE2\x80\x9COpen cockpit\xE2\x80\x9D in the tray "
      "menu.</p></body></html>";
  return html_data_address(html);
}

}  // namespace brisel::cockpit
