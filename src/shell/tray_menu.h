#pragma once
// The tray icon "pill" and its menu: built once at set-up; clicks handled on the UI thread.

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "shell/agent_notices.h"
#include "shell/workers.h"
#include "update/packaged_install.h"

namespace brisel::shell {

// What set-up hands on: the icon to the pill thread with the "health" item, the "update" item to
// the update check task.
struct TrayHandles {
  std::shared_ptr<platform::Tray> tray;
  std::shared_ptr<platform::MenuItem> health;
  std::shared_ptr<platform::MenuItem> update;
};

// The menu, top to bottom, as it is at creation. Only the "update" text depends on the install:
// a packaged install names the kind of package that brings its updates.
std::vector<platform::MenuEntry> tray_menu_entries(update::PackagedInstall install);

// The icon "pill" at creation: the application's name, the given artwork in its own colours (and
// its attention variant), the starting tooltip, no title, and the menu above.
platform::TrayConfig tray_config(std::vector<platform::Image> icons,
                                 std::vector<platform::Image> attention_icons,
                                 update::PackagedInstall install);

// True when the window showing `page_url` needs the cockpit switch to reach the cockpit: it is
// neither on the agent's pages (cockpit::is_agent_page) nor on the error page of agent files that
// fail the check.
bool needs_cockpit_switch(const std::string& page_url);

// Creates the icon and menu with handle_menu_event attached; the handler holds the application,
// and the workers weakly (through `recovery`). UI thread. Errors: "app icon" when the build carries
// no icon, otherwise the tray service's own error.
Result<TrayHandles> build_tray(const std::shared_ptr<platform::App>& app,
                               const AgentRecovery& recovery);

// One click on the item `id`, on the UI thread. "open" also runs the cockpit switch again when the
// window is not on the agent's pages. "kill" and "rearm" say at once on `health` (may be null)
// that the command is under way and return; the command runs on a thread of its own, its one
// notice says what it did, why not, or that it is not confirmed yet (the poll that shows the
// outcome then tells it), and the pill thread polls at once so the tray shows the new state.
// "update" starts the install task and returns at once.
void handle_menu_event(const std::shared_ptr<platform::App>& app, const AgentRecovery& recovery,
                       const std::string& id,
                       const std::shared_ptr<platform::MenuItem>& health = nullptr);

// Shows the main window (cockpit::kMainWindowLabel) and gives it the focus ("Open cockpit", or
// another copy's launch).
void show_main_window(platform::App& app);

}  // namespace brisel::shell
