#include "platform/linux/tray/gtk_tray_menu.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <vector>

#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/menu_point.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr guint kReopenDelayMs = 50;

struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

}  // namespace

GtkTrayMenu::GtkTrayMenu(std::shared_ptr<MenuModel> model, MenuClickHandler on_click,
                         std::function<void()> before_open)
    : model_(std::move(model)),
      on_click_(std::move(on_click)),
      before_open_(std::move(before_open)) {
  menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  const auto& entries = model_->entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& entry = entries[i];
    GtkWidget* widget = nullptr;
    if (entry.kind == MenuEntry::Kind::separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      // A plain label: no mnemonic, so an underscore in a text stays an underscore.
      const std::string text = dbus_safe_text(entry.text);
      widget = entry.checkable ? gtk_check_menu_item_new_with_label(text.c_str())
                               : gtk_menu_item_new_with_label(text.c_str());
      if (entry.checkable) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked ? TRUE : FALSE);
      }
      gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
      g_object_set_data(G_OBJECT(widget), "brisel-index", GSIZE_TO_POINTER(i));
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), widget);
    widgets_.push_back(widget);
  }
  observer_ = model_->observe(
      [this](std::size_t index, MenuModel::Change change) { update(index, change); });
}

GtkTrayMenu::~GtkTrayMenu() {
  model_->unobserve(observer_);
  reposition_source_.cancel();
  for (GtkWidget* widget : widgets_) g_signal_handlers_disconnect_by_data(widget, this);
  menu_.reset();  // once its items no longer call back into this
}

bool GtkTrayMenu::popup_at(int x, int y) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  if (before_open_) before_open_();
  GdkWindow* root = gdk_get_default_root_window();
  // The click happened in the panel, so the program has no event of its own: it stands in one of
  // the pointer, which the menu takes its grab from.
  const std::unique_ptr<GdkEvent, GdkEventFree> owned_click(gdk_event_new(GDK_BUTTON_PRESS));
  GdkEvent* click = owned_click.get();
  click->button.window = GDK_WINDOW(g_object_ref(root));
  click->button.time = GDK_CURRENT_TIME;
  click->button.button = 1;
  gdk_event_set_device(click, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  GdkRectangle point{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_.get()), root, &point, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, click);
  point_ = std::make_pair(x, y);
  return true;
#else
  (void)x;
  (void)y;
  return false;
#endif
}

bool GtkTrayMenu::popup_for_click(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  std::optional<ScreenPoint> pointer;
  if (GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display))) {
    ScreenPoint at;
    gdk_device_get_position(device, nullptr, &at.x, &at.y);
    pointer = at;
  }
  std::vector<ScreenArea> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    monitors.push_back({area.x, area.y, area.width, area.height});
  }
  const ScreenPoint point = menu_point({x, y}, pointer, monitors);
  return popup_at(point.x, point.y);
}

void GtkTrayMenu::popup_at_pointer() {
  if (before_open_) before_open_();
  gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), nullptr);
  // Where the menu hangs, should it have to open again there.
  point_.reset();
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer =
      display != nullptr ? gdk_seat_get_pointer(gdk_display_get_default_seat(display)) : nullptr;
  if (pointer != nullptr) {
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    point_ = std::make_pair(x, y);
  }
}

bool GtkTrayMenu::is_open() const {
  return gtk_widget_get_visible(menu_.get()) != FALSE;
}

void GtkTrayMenu::on_activate(GtkMenuItem* item, gpointer self) {
  auto* menu = static_cast<GtkTrayMenu*>(self);
  if (menu->updating_) return;  // the program set the check mark: no click
  const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "brisel-index"));
  // Asked of the model, not the widget: a disabled entry takes no click whatever the toolkit did.
  if (auto id = menu->model_->clickable(index); id && menu->on_click_) menu->on_click_(*id);
  // The toolkit flipped a check item's mark on the click; the program's state decides it.
  const MenuEntry& entry = menu->model_->entries()[index];
  if (entry.checkable && GTK_IS_CHECK_MENU_ITEM(item)) {
    menu->updating_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
    menu->updating_ = false;
  }
}

void GtkTrayMenu::update(std::size_t index, MenuModel::Change change) {
  const MenuEntry& entry = model_->entries()[index];
  GtkWidget* widget = widgets_[index];
  if (change == MenuModel::Change::enabled) {
    gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
    return;
  }
  if (change == MenuModel::Change::checked) {
    // Setting the mark emits "activate" as a click would: it is told apart.
    updating_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked ? TRUE : FALSE);
    updating_ = false;
    return;
  }
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget), dbus_safe_text(entry.text).c_str());
  // An open menu keeps the size it was placed with: measure and place it again once the new
  // text has been laid out.
  if (is_open() && !reposition_source_.pending())
    reposition_source_.start_idle([this] { reposition(); });
}

void GtkTrayMenu::reposition() {
  // An open menu's window keeps the size it was placed with, whatever its entries need now (GTK
  // fixes it once placed), so the menu closes and opens again at the same point, measured anew.
  // It opens once the toolkit has let go of the closed menu's grab.
  if (is_open() && point_) {
    gtk_menu_popdown(GTK_MENU(menu_.get()));
    reposition_source_.start(kReopenDelayMs, [this] { reopen(); });
  }
}

void GtkTrayMenu::reopen() {
  if (point_) popup_at(point_->first, point_->second);
}

}  // namespace brisel::platform::linux_backend
