#include "cockpit/cockpit_switch.h"

#include "agent/agent_command.h"
#include "agent/agent_launcher.h"
#include "agent/script_check.h"
#include "base/json_reader.h"
#include "base/stop_wait.h"
#include "base/trace_events.h"
#include "cockpit/give_up_page.h"
#include "cockpit/navigation_policy.h"
#include "probe/probe.h"
#include "url/url.h"

namespace brisel::cockpit {

std::optional<std::string> cockpit_login(std::string_view link_output) {
  const std::optional<json::Value> document = json::read_document(link_output);
  return json::string_member(document ? &*document : nullptr, "login");
}

namespace {

// The address of the cockpit, or nothing when the agent gave none that parses.
std::optional<url::Url> cockpit_address(const agent::AgentPaths& paths,
                                        const std::stop_token& stop) {
  // No output, no "login" string and an address that does not parse all end as nothing, so the
  // caller has a single failure to handle.
  agent::AgentCommand command = agent::build_agent_command(paths, {"link", "--json"});
  const std::optional<std::string> output =
      agent::run_agent_query(std::move(command), agent::kLinkQueryTimeLimit, stop);
  if (!output) return std::nullopt;
  const std::optional<std::string> login = cockpit_login(*output);
  if (!login) return std::nullopt;
  return url::parse(*login);
}

}  // namespace

std::string give_up_page_now(agent::AgentSupervisor& supervisor) {
  const std::filesystem::path log = agent::daemon_log_path();
  return give_up_page(supervisor.settings().port, log, agent::diagnose_agent(supervisor, log));
}

SwitchOutcome switch_to_cockpit(platform::App& app, agent::AgentSupervisor& supervisor,
                                const HealthWait& wait, const std::stop_token& stop) {
  probe::ProbeAnswer health;
  for (int attempt = 0; attempt < wait.attempts; ++attempt) {
    health = supervisor.ask("/health", false, stop);
    if (health.body) {
      trace_event("agent answered");
      break;
    }
    if (health.holder == probe::PortHolder::other_user) break;  // nothing of ours can serve
    if (supervisor.own_daemon_exit_status()) break;             // ours has ended
    if (!sleep_unless_stopped(stop, wait.pause)) break;
  }
  if (stop.stop_requested()) return SwitchOutcome::unchanged;

  // The link command asks the agent for a sign-in ticket: only once this user's agent answered.
  std::optional<url::Url> address;
  if (health.body) address = cockpit_address(supervisor.paths(), stop);
  trace_event("cockpit address read");
  if (stop.stop_requested()) return SwitchOutcome::unchanged;
  const std::shared_ptr<platform::Window> window = app.find_window(kMainWindowLabel);
  if (!window) return SwitchOutcome::unchanged;
  // Only an address of the agent's own pages, on its port, and only while the program there is
  // still this user's: the port may have changed hands while the command ran.
  if (address && is_cockpit_address(*address, supervisor.settings().port) &&
      supervisor.look_at_port().holder == probe::PortHolder::own_user) {
    window->navigate(address->href());
    return SwitchOutcome::cockpit;
  }
  // Agent files that fail the check have their own page, which says more than this one could.
  if (!agent::verify_agent_script(supervisor.paths().script)) return SwitchOutcome::unchanged;
  window->navigate(give_up_page_now(supervisor));
  return SwitchOutcome::gave_up;
}

}  // namespace brisel::cockpit
