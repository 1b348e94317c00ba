#include "cockpit/agent_restart.h"

#include "agent/agent_launcher.h"
#include "cockpit/main_window.h"
#include "probe/probe.h"

namespace brisel::cockpit {

bool watch_daemon_exit(platform::App& app, Daemon& daemon, std::function<void()> on_exit) {
  UniqueFd descriptor = owned_daemon_descriptor(daemon);
  if (!descriptor) return false;
  return app.watch_readable(std::move(descriptor), std::move(on_exit));
}

std::optional<AgentSettings> start_agent_again(platform::App& app, const AgentPaths& paths,
                                               Daemon& daemon, const std::string& splash_url) {
  if (owned_daemon_running(daemon)) return std::nullopt;
  if (probe_agent(read_agent_settings().port, "/health", std::nullopt)) return std::nullopt;
  if (const std::shared_ptr<platform::Window> window = app.find_window(kMainWindowLabel))
    window->navigate(splash_url);
  bool started_one = false;
  {
    const std::lock_guard<std::mutex> lock(daemon.mutex);
    started_one = daemon.child.has_value();
  }
  // Ours is collected first (and left alone should it still run); with none of ours (this process
  // started none, or its start failed) the start sequence runs as at start-up.
  if (started_one) return restart_exited_daemon(paths, daemon);
  return start_agent(paths, daemon);
}

}  // namespace brisel::cockpit
