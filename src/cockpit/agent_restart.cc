/*
 * Ties the agent supervisor to the app: a descriptor of the daemon becomes an exit callback, and a
 * restart gets a step that shows the splash page.
 */
#include "cockpit/agent_restart.h"

#include "agent/agent_launcher.h"
#include "cockpit/main_window.h"

namespace brisel::cockpit {

bool watch_daemon_exit(platform::App& app, agent::AgentSupervisor& supervisor,
                       std::function<void()> on_exit) {
  UniqueFd descriptor = agent::owned_daemon_descriptor(supervisor.daemon());
  if (!descriptor) return false;
  return app.watch_readable(std::move(descriptor), std::move(on_exit));
}

std::optional<agent::AgentSettings> start_agent_again(platform::App& app,
                                                      agent::AgentSupervisor& supervisor,
                                                      const std::string& splash_url,
                                                      bool end_hung) {
  // The callback borrows `app` and `splash_url`, so it must not be kept beyond this call.
  return supervisor.start_again(
      [&app, &splash_url] {
        // Looked up when the callback runs; without a window the navigation is skipped.
        if (const std::shared_ptr<platform::Window> window = app.find_window(kMainWindowLabel))
          window->navigate(splash_url);
      },
      end_hung);
}

}  // namespace brisel::cockpit
