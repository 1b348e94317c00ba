#include "shell/tray_menu.h"

#include "agent/agent_launcher.h"
#include "agent/agent_paths.h"
#include "shell/app_config.h"
#include "update/packaged_install.h"

namespace brisel::shell {

std::vector<platform::MenuEntry> tray_menu_entries(bool packaged_install) {
  using Kind = platform::MenuEntry::Kind;
  return {
      {Kind::item, "open", "Open cockpit", true},
      {Kind::item, "health", "Health: checking…", false},
      {Kind::separator, "", "", true},
      {Kind::item, "kill", "Kill switch: stop new entries", true},
      {Kind::item, "rearm", "Re-arm", true},
      {Kind::separator, "", "", true},
      {Kind::item, "update", packaged_install ? "Updates: install the next MSIX" : "Up to date", false},
      {Kind::item, "quit", "Quit Brisel", true},
  };
}

platform::TrayConfig tray_config(const platform::Image& icon, bool packaged_install) {
  platform::TrayConfig config;
  config.id = "pill";
  config.app_title = std::string(app_config().product_name);
  config.icon = icon;
  config.tooltip = "Brisel · starting";
  config.title = std::nullopt;
  config.menu = tray_menu_entries(packaged_install);
  return config;
}

Result<TrayHandles> build_tray(const std::shared_ptr<platform::App>& app, const std::shared_ptr<Workers>& workers) {
  std::optional<platform::Image> icon = app_config().default_window_icon();
  if (!icon) return Error{"app icon"};
  auto tray = platform::create_tray(*app, tray_config(*icon, update::is_packaged_install()),
                                    [app, workers](const std::string& id) { handle_menu_event(app, *workers, id); });
  if (!tray.ok()) return Error{tray.error()};
  TrayHandles handles;
  handles.tray = std::move(tray).value();
  handles.health = handles.tray->item("health");
  handles.update = handles.tray->item("update");
  if (!handles.health || !handles.update) return Error{"tray menu: the health or update item is missing"};
  return handles;
}

void handle_menu_event(const std::shared_ptr<platform::App>& app, Workers& workers, const std::string& id) {
  const AgentPaths paths = locate_agent(app->resource_dir());
  if (id == "open") {
    if (auto window = app->find_window("main")) {
      window->show();
      window->focus();
    }
  } else if (id == "kill") {
    run_agent_once(paths, {"kill", "tray"});
    workers.poll_pill_now();
  } else if (id == "rearm") {
    run_agent_once(paths, {"rearm"});
    workers.poll_pill_now();
  } else if (id == "update") {
    if (!update::is_packaged_install()) workers.start_install();
  } else if (id == "quit") {
    app->request_exit(0);
  }
  // Any other id, "health" included: nothing.
}

}  // namespace brisel::shell
