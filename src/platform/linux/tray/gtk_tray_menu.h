#pragma once
// The tray's menu as the toolkit's own menu, for the places where the program opens it itself:
// the XEmbed system-tray icon, and panels that ask the item to act on a click (Activate) instead
// of opening the exported menu. It follows the model live: texts and enabled states change in
// place, and an open menu is measured and placed again when a text changes. UI thread only;
// needs a display.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/toolkit/glib_source.h"
#include "platform/menu_model.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

// A toplevel widget the program holds a reference to: destroyed (which also ends its grab and
// unparents its children) and then dropped.
struct SunkWidgetRelease {
  void operator()(GtkWidget* widget) const {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
};

class GtkTrayMenu {
 public:
  // `before_open` runs each time just before the menu opens (none: nothing).
  GtkTrayMenu(std::shared_ptr<MenuModel> model, MenuClickHandler on_click,
              std::function<void()> before_open = nullptr);
  ~GtkTrayMenu();
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;

  // Opens the menu at the screen point (x, y). Only an X11 display can place a menu at a screen
  // point; elsewhere (Wayland) this returns false and opens nothing.
  bool popup_at(int x, int y);
  // Opens the menu for a host's click reported at (x, y): there, or at the pointer where that
  // point cannot be the click's (see menu_point.h). X11 only, as popup_at.
  bool popup_for_click(int x, int y);
  // Opens the menu at the pointer, from inside the toolkit's handler of a click.
  void popup_at_pointer();
  bool is_open() const;

 private:
  static void on_activate(GtkMenuItem* item, gpointer self);
  void reposition();
  void reopen();
  void update(std::size_t index, MenuModel::Change change);

  std::shared_ptr<MenuModel> model_;
  MenuClickHandler on_click_;
  std::function<void()> before_open_;
  bool updating_ = false;  // a check mark set by the program, not a click
  std::unique_ptr<GtkWidget, SunkWidgetRelease> menu_;  // sunk at creation
  std::vector<GtkWidget*> widgets_;                     // one per entry, in model order
  int observer_ = 0;
  GlibSource reposition_source_;
  std::optional<std::pair<int, int>> point_;  // where the menu last opened, on the screen
};

}  // namespace brisel::platform::linux_backend
