/*
 * Takes the main window from waiting to its final page in three stages: probe until the agent
 * answers, run its link command for an address, then navigate to that address or to the give-up
 * page. Each stage receives the stop token, and the token is tested again before the next one, so
 * a stop leaves the window as it was. A failure of the first two stages does not return early; it
 * shows up as a missing address.
 */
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

SwitchOutcome switch_to_cockpit(platform::App& app, const agent::AgentPaths& paths,
                                std::uint16_t port, const HealthWait& wait,
                                const std::stop_token& stop, agent::Daemon* daemon,
                                const std::string& pill_token) {
  // Running out of attempts is not yet a failure: the link command is still tried afterwards. With
  // the default values the pauses alone add up to 90 * 700 ms = 63 s, and the probes' own time
  // comes on top.
  for (int attempt = 0; attempt < wait.attempts; ++attempt) {
    if (probe::probe_agent(port, "/health", std::nullopt, stop)) {
      trace_event("agent answered");
      break;
    }
    if (daemon != nullptr && agent::owned_daemon_exit_status(*daemon)) break;  // ours has ended
    if (!sleep_unless_stopped(stop, wait.pause)) break;
  }
  if (stop.stop_requested()) return SwitchOutcome::unchanged;

  const std::optional<url::Url> address = cockpit_address(paths, stop);
  trace_event("cockpit address read");
  // A stop can also cut the link command short, which looks like a missing address. Without this
  // test the window would go to the give-up page during a stop.
  if (stop.stop_requested()) return SwitchOutcome::unchanged;
  const std::shared_ptr<platform::Window> window = app.find_window(kMainWindowLabel);
  if (!window) return SwitchOutcome::unchanged;
  // An address the window would refuse (not on the loopback host) counts as none.
  const BuiltInPages pages{app.asset_scheme(), app.asset_host()};
  if (address && filter_navigation(*address, pages, nullptr)) {
    window->navigate(address->href());
    return SwitchOutcome::cockpit;
  }
  // Agent files that fail the check have their own page, which says more than this one could.
  if (!agent::verify_agent_script(paths.script)) return SwitchOutcome::unchanged;
  // The diagnosis probes the port afresh, so it describes the moment of giving up and not the last
  // attempt of the loop above.
  const std::filesystem::path log = agent::daemon_log_path();
  window->navigate(give_up_page(port, log, diagnose_agent(port, pill_token, daemon, log)));
  return SwitchOutcome::gave_up;
}

}  // namespace brisel::cockpit
