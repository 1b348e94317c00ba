#include "shell/lifecycle.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "agent/agent_launcher.h"
#include "agent/agent_paths.h"
#include "agent/agent_settings.h"
#include "agent/error_page.h"
#include "agent/script_check.h"
#include "cockpit/navigation_policy.h"
#include "pill/pill_loop.h"
#include "shell/agent_notices.h"
#include "shell/app_config.h"
#include "shell/health_wait_setting.h"
#include "shell/tray_menu.h"
#include "update/check_task.h"

namespace brisel::shell {
namespace {

// Step 1: the window "main", built from its entry with the navigation handlers attached.
Status build_main_window(const std::shared_ptr<platform::App>& app) {
  const WindowEntry* entry = app_config().window("main");
  if (entry == nullptr) return Ok{};
  auto window = app->create_window(window_config(*entry, app->asset_url(entry->start_asset)),
                                   cockpit::navigation_handlers(app));
  if (!window.ok()) return Error{"cannot create the window \"main\": " + window.error()};
  return Ok{};
}

// Steps 2 to 5: the agent's files, then either the agent's start or the error page.
std::pair<AgentPaths, AgentSettings> check_and_start_agent(platform::App& app, Daemon& daemon) {
  AgentPaths paths = locate_agent(app.resource_dir());
  if (verify_agent_script(paths.script)) {
    AgentSettings settings = start_agent(paths, daemon);
    return {std::move(paths), std::move(settings)};
  }
  if (auto window = app.find_window("main")) {
    window->navigate(agent_error_page());
    window->show();
  }
  return {std::move(paths), read_agent_settings()};
}

}  // namespace

Status setup_app(const std::shared_ptr<platform::App>& app, const std::shared_ptr<Daemon>& daemon) {
  if (Status window = build_main_window(app); !window.ok()) return window;

  auto [paths, settings] = check_and_start_agent(*app, *daemon);

  // Shared by the tray menu, the pill thread and the notices' actions.
  const AgentRecovery recovery{app, daemon, std::make_shared<PillWake>()};

  // Step 6: the tray icon and its menu.
  auto tray = build_tray(app, recovery);
  if (!tray.ok()) return Error{tray.error()};

  // Step 7: the update check task, with the "update" item; not waited for.
  update::watch_for_updates(tray->update);

  // Step 8: the pill thread, which opens the cockpit and then keeps the tray current; never joined.
  PillLoopState pill{app, tray->tray, std::move(paths), settings.pill_token, tray->health, settings.port,
                     health_wait_setting(), daemon, recovery.wake,
                     [recovery](const std::vector<PillEvent>& events) { notify_pill_events(recovery, events); }};
  try {
    std::thread([pill = std::move(pill)]() mutable { run_pill_loop(std::move(pill)); }).detach();
  } catch (const std::system_error& error) {
    return Error{std::string("cannot start the pill thread: ") + error.what()};
  }
  return Ok{};
}

bool handle_window_event(platform::Window& window) {
  window.hide();
  return false;
}

void handle_run_event(Daemon& daemon) { stop_agent(daemon); }

int run(int argc, char** argv) {
  const AppConfig& config = app_config();
  platform::AppInfo info;
  info.name = std::string(config.product_name);
  info.identifier = std::string(config.identifier);
  info.assets = [&config](std::string_view path) { return config.asset(path); };
  auto built = platform::create_app(std::move(info), argc, argv);
  if (!built.ok()) {
    std::fprintf(stderr, "error while building Brisel: %s\n", built.error().c_str());
    return 1;
  }
  std::shared_ptr<platform::App> app = std::move(built).value();

  // The managed state, empty until the agent's start; shared with the pill thread and the
  // notices, which may outlive this frame.
  auto daemon = std::make_shared<Daemon>();
  platform::AppHooks hooks;
  hooks.setup = [app, daemon](platform::App&) { return setup_app(app, daemon); };
  hooks.close_requested = [](platform::Window& window) { return handle_window_event(window); };
  hooks.exited = [daemon](platform::App&) { handle_run_event(*daemon); };
  return app->run(std::move(hooks));
}

}  // namespace brisel::shell
