#pragma once
// The tray menu's "Start Brisel at login" check item and a start in the tray, as the shell wires
// them: the item shows whether the autostart entry is there each time the menu opens (the user
// may delete the file by hand), and a click writes or removes it.

#include <memory>

#include "platform/platform.h"

namespace brisel::shell {

class AutostartItem {
 public:
  // UI thread. Sets the check mark from the entry's presence.
  void refresh() const;
  // UI thread. Turns the entry on when it is absent, off when it is there.
  void toggle() const;

  std::weak_ptr<platform::MenuItem> item;  // set once the tray is built
};

// The menu entry, just above "Quit Brisel", checked while the entry is there.
platform::MenuEntry autostart_menu_entry();

// After a start in the tray: once kTrayHostWait has passed, shows the window unless a tray host
// shows the item (the window would be out of reach otherwise). Does nothing for other starts.
void show_window_unless_hosted(const std::shared_ptr<platform::App>& app,
                               const std::shared_ptr<platform::Tray>& tray);

}  // namespace brisel::shell
