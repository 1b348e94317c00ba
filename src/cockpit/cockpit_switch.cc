#include "cockpit/cockpit_switch.h"

#include "agent/agent_command.h"
#include "agent/agent_launcher.h"
#include "base/json_reader.h"
#include "base/stop_wait.h"
#include "probe/probe.h"
#include "url/url.h"

namespace brisel::cockpit {

std::optional<std::string> cockpit_login(std::string_view link_output) {
  const std::optional<json::Value> document = json::read_document(link_output);
  return json::string_member(document ? &*document : nullptr, "login");
}

void switch_to_cockpit(platform::App& app, const AgentPaths& paths, std::uint16_t port,
                       const HealthWait& wait, const std::stop_token& stop) {
  for (int attempt = 0; attempt < wait.attempts; ++attempt) {
    if (probe_agent(port, "/health", std::nullopt)) break;
    if (!sleep_unless_stopped(stop, wait.pause)) break;
  }
  if (stop.stop_requested()) return;

  AgentCommand command = build_agent_command(paths, {"link", "--json"});
  const std::optional<std::string> output = run_agent_query(std::move(command));
  if (!output) return;
  const std::optional<std::string> login = cockpit_login(*output);
  if (!login) return;
  const std::shared_ptr<platform::Window> window = app.find_window("main");
  if (!window) return;
  const std::optional<url::Url> address = url::parse(*login);
  if (!address) return;
  window->navigate(address->href());
}

}  // namespace brisel::cockpit
