#include "shell/tray_menu.h"

#include "agent/agent_launcher.h"
#include "agent/error_page.h"
#include "cockpit/main_window.h"
#include "cockpit/navigation_policy.h"
#include "shell/app_config.h"
#include "shell/autostart.h"
#include "shell/autostart_item.h"
#include "shell/menu_ids.h"
#include "shell/tray_icons.h"
#include "update/check_task.h"
#include "update/packaged_install.h"
#include "url/url.h"

namespace brisel::shell {

namespace {

const char* update_text_at_creation(update::PackagedInstall install) {
  switch (install) {
    case update::PackagedInstall::msix:
      return "Updates: install the next MSIX";
    case update::PackagedInstall::manager:
      return "Updates: install the next package";
    case update::PackagedInstall::none:
      break;
  }
  return update::kCheckingText;
}

}  // namespace

std::vector<platform::MenuEntry> tray_menu_entries(update::PackagedInstall install) {
  using Kind = platform::MenuEntry::Kind;
  return {
      {Kind::item, std::string(kOpenItemId), "Open cockpit", true},
      {Kind::item, std::string(kHealthItemId), "Health: checking…", false},
      {Kind::separator, "", "", true},
      {Kind::item, std::string(kKillItemId), "Kill switch: stop new entries", true},
      {Kind::item, std::string(kRearmItemId), "Re-arm", true},
      {Kind::separator, "", "", true},
      {Kind::item, std::string(kUpdateItemId), update_text_at_creation(install), false},
      {Kind::item, std::string(kQuitItemId), "Quit Brisel", true},
  };
}

platform::TrayConfig tray_config(std::vector<platform::Image> icons,
                                 std::vector<platform::Image> attention_icons,
                                 update::PackagedInstall install) {
  platform::TrayConfig config;
  config.id = "pill";
  config.app_title = std::string(app_config().product_name);
  config.icons = std::move(icons);
  config.attention_icons = std::move(attention_icons);
  // The installed theme icon, when there is one, is named after the application's identifier.
  config.icon_name = std::string(app_config().identifier);
  config.tooltip = "Brisel · starting";
  config.title = std::nullopt;
  config.menu = tray_menu_entries(install);
  config.menu.insert(config.menu.end() - 1, autostart_menu_entry());  // above "Quit Brisel"
  return config;
}

Result<TrayHandles> build_tray(const std::shared_ptr<platform::App>& app,
                               const AgentRecovery& recovery) {
  if (!app_config().default_window_icon() || tray_icons().empty()) return Error{"app icon"};
  platform::TrayConfig config =
      tray_config(tray_icons(), tray_attention_icons(), update::packaged_install());
  const auto autostart = std::make_shared<AutostartItem>();
  config.on_menu_opening = [autostart] { autostart->refresh(); };
  // The menu's handler outlives nothing of the tray: it reaches the health item weakly, once made.
  auto health = std::make_shared<std::weak_ptr<platform::MenuItem>>();
  auto tray = platform::create_tray(*app, config,
                                    [app, recovery, autostart, health](const std::string& id) {
                                      if (id == kAutostartItemId) return autostart->toggle();
                                      handle_menu_event(app, recovery, id, health->lock());
                                    });
  if (!tray.ok()) return Error{tray.error()};
  TrayHandles handles;
  handles.tray = std::move(tray).value();
  autostart->item = handles.tray->item(kAutostartItemId);
  handles.health = handles.tray->item(kHealthItemId);
  *health = handles.health;
  handles.update = handles.tray->item(kUpdateItemId);
  if (!handles.health || !handles.update)
    return Error{"tray menu: the health or update item is missing"};
  return handles;
}

// The error page is ruled out first, by exact comparison. An address that does not parse counts as
// needing the switch.
bool needs_cockpit_switch(const std::string& page_url) {
  if (page_url == agent::agent_error_page()) return false;
  const std::optional<url::Url> address = url::parse(page_url);
  return !address || !cockpit::is_agent_page(*address);
}

namespace {

// One notice per command: what it did, why not, or that it is not confirmed yet (then the poll
// that shows the outcome tells it). The pill thread's next poll then shows the new state without
// telling it again. Runs off the UI thread: a slow agent must not hold the menu.
void run_tray_command(const std::shared_ptr<platform::App>& app, const AgentRecovery& recovery,
                      std::vector<std::string> args) {
  const std::string command = args.front();
  agent::AgentSupervisor& supervisor = *recovery.supervisor;
  // Another user's program on the port is not the user's agent: a re-arm is not sent at all, and
  // the kill command (which sends nothing to it either) can only store the kill switch.
  const probe::ProbeAnswer holder = supervisor.look_at_port();
  if (holder.holder == probe::PortHolder::other_user) {
    const bool stored = command == "kill" &&
                        agent::run_agent_command(supervisor.paths(), std::move(args)).succeeded();
    app->notify(unreachable_notice(command, supervisor.settings().port,
                                   holder.holder_uid.value_or(0), stored));
    return;
  }
  const agent::CommandOutcome outcome =
      agent::run_agent_command(supervisor.paths(), std::move(args));
  CommandReport report = command_report(command, outcome, agent::daemon_log_path());
  if (const std::shared_ptr<Workers> workers = recovery.workers.lock()) {
    if (report.verdict == CommandVerdict::done) workers->announce_kill_switch(command == "kill");
    if (report.verdict == CommandVerdict::pending) workers->expect_kill_switch(command == "kill");
    workers->poll_pill_now();
  }
  app->notify(std::move(report.notice));
}

}  // namespace

void show_main_window(platform::App& app) {
  if (auto window = app.find_window(cockpit::kMainWindowLabel)) {
    window->show();
    window->focus();
  }
}

void handle_menu_event(const std::shared_ptr<platform::App>& app, const AgentRecovery& recovery,
                       const std::string& id, const std::shared_ptr<platform::MenuItem>& health) {
  const std::shared_ptr<Workers> workers = recovery.workers.lock();
  if (id == kOpenItemId) {
    show_main_window(*app);
    const std::shared_ptr<platform::Window> window = app->find_window(cockpit::kMainWindowLabel);
    if (!window || !workers) return;
    // The agent's files failed their check: their page stays, and nothing is started.
    if (window->page_url() == agent::agent_error_page()) return;
    const bool then_switch = needs_cockpit_switch(window->page_url());
    // The pill thread looks: when no agent answers and none of ours runs (or ours runs but has
    // stopped answering, and is ended), it runs the start sequence again: the one way back after a
    // failed start, a crash or a hang.
    if (recovery.supervisor != nullptr) {
      workers->open_cockpit(then_switch);
    } else if (then_switch) {
      workers->switch_to_cockpit_again();
    }
  } else if (id == kKillItemId || id == kRearmItemId) {
    if (!workers) return;
    // Told at once; the command's one result follows from its own thread.
    if (health)
      health->set_text(id == kKillItemId ? "Kill switch: engaging…" : "Re-arm: re-arming…");
    std::vector<std::string> args = id == kKillItemId ? std::vector<std::string>{"kill", "tray"}
                                                      : std::vector<std::string>{"rearm"};
    (void)workers->run_menu_command([app, recovery, args = std::move(args)]() mutable {
      run_tray_command(app, recovery, std::move(args));
    });
  } else if (id == kUpdateItemId) {
    if (workers && !update::is_packaged_install()) workers->start_install();
  } else if (id == kQuitItemId) {
    app->request_exit(0);
  }
  // Any other id, "health" included: nothing.
}

}  // namespace brisel::shell
