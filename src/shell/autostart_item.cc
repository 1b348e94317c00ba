#include "shell/autostart_item.h"

#include "shell/autostart.h"
#include "shell/tray_menu.h"

namespace brisel::shell {
namespace {

bool entry_present() {
  const auto entry = program_autostart_entry();
  return entry && autostart_entry_present(*entry);
}

}  // namespace

void AutostartItem::refresh() const {
  if (const auto held = item.lock()) held->set_checked(entry_present());
}

void AutostartItem::toggle() const {
  const bool present = set_program_autostart(!entry_present());
  if (const auto held = item.lock()) held->set_checked(present);
}

platform::MenuEntry autostart_menu_entry() {
  platform::MenuEntry entry;
  entry.id = std::string(kAutostartItemId);
  entry.text = std::string(kAutostartItemText);
  entry.checkable = true;
  entry.checked = entry_present();
  return entry;
}

void show_window_unless_hosted(const std::shared_ptr<platform::App>& app,
                               const std::shared_ptr<platform::Tray>& tray) {
  if (!started_in_tray()) return;
  const std::weak_ptr<platform::App> weak_app = app;
  const std::weak_ptr<platform::Tray> weak_tray = tray;
  app->post_after(kTrayHostWait, [weak_app, weak_tray] {
    const auto held_app = weak_app.lock();
    const auto held_tray = weak_tray.lock();
    if (held_app && (!held_tray || !held_tray->has_host())) show_main_window(*held_app);
  });
}

}  // namespace brisel::shell
