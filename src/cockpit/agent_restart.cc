#include "cockpit/agent_restart.h"

#include "agent/agent_launcher.h"
#include "cockpit/main_window.h"
#include "probe/probe.h"

namespace brisel::cockpit {

bool watch_daemon_exit(platform::App& app, agent::Daemon& daemon, std::function<void()> on_exit) {
  UniqueFd descriptor = agent::owned_daemon_descriptor(daemon);
  if (!descriptor) return false;
  return app.watch_readable(std::move(descriptor), std::move(on_exit));
}

std::optional<agent::AgentSettings> start_agent_again(platform::App& app,
                                                      const agent::AgentPaths& paths,
                                                      agent::Daemon& daemon,
                                                      const std::string& splash_url) {
  if (agent::owned_daemon_running(daemon)) return std::nullopt;
  if (probe::probe_agent(agent::read_agent_settings().port, "/health", std::nullopt))
    return std::nullopt;
  if (const std::shared_ptr<platform::Window> window = app.find_window(kMainWindowLabel))
    window->navigate(splash_url);
  bool started_one = false;
  {
    const std::lock_guard<std::mutex> lock(daemon.mutex);
    started_one = daemon.child.has_value();
  }
  // Ours is collected first (and left alone should it still run); with none of ours (this process
  // started none, or its start failed) the start sequence runs as at start-up.
  if (started_one) return agent::restart_exited_daemon(paths, daemon);
  return agent::start_agent(paths, daemon);
}

}  // namespace brisel::cockpit
