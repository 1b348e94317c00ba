// GtkStatusIcon is deprecated in GTK 3 but is the toolkit's one XEmbed tray client; its use is
// kept to this file, and so is the silencing of its deprecation warnings.
#include "platform/linux/tray/xembed_tray_icon.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/tray/dbus_text.h"
#include "platform/linux/tray/gtk_tray_menu.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace brisel::platform::linux_backend {
namespace {

// A pixbuf over an image's pixels, which are static data and so outlive it.
GdkPixbuf* pixbuf_of(const Image& image) {
  const GBytesPtr bytes(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                   image.height, image.width * 4);
}

// The image made for `size`, else the smallest larger one, else the largest: the toolkit scales
// it to fit, and scaling down keeps more detail than scaling up.
const Image* best_for(const std::vector<Image>& images, int size) {
  const Image* best = nullptr;
  for (const Image& image : images) {
    if (best == nullptr ||
        (best->width < size ? image.width > best->width
                            : (image.width >= size && image.width < best->width))) {
      best = &image;
    }
  }
  return best;
}

}  // namespace

struct XembedTrayIcon::State {
  GObjectPtr<GtkStatusIcon> icon;
  std::vector<Image> icons;
  std::vector<Image> attention_icons;
  bool attention = false;
  int size = 22;
  GtkTrayMenu* menu = nullptr;

  void show_icon() {
    const Image* image =
        best_for(attention && !attention_icons.empty() ? attention_icons : icons, size);
    if (image == nullptr) return;
    GObjectPtr<GdkPixbuf> pixbuf(pixbuf_of(*image));
    gtk_status_icon_set_from_pixbuf(icon.get(), pixbuf.get());
  }

  static gboolean on_size_changed(GtkStatusIcon*, gint size, gpointer data) {
    auto* state = static_cast<State*>(data);
    state->size = size;
    state->show_icon();
    return TRUE;
  }
  static void on_click(GtkStatusIcon*, gpointer data) {
    static_cast<State*>(data)->menu->popup_at_pointer();
  }
  static void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
    static_cast<State*>(data)->menu->popup_at_pointer();
  }
};

bool XembedTrayIcon::supported() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

XembedTrayIcon::XembedTrayIcon(const std::vector<Image>& icons,
                               const std::vector<Image>& attention_icons,
                               const std::string& tooltip, bool attention, GtkTrayMenu& menu)
    : state_(std::make_unique<State>()) {
  state_->icon.reset(gtk_status_icon_new());
  state_->icons = icons;
  state_->attention_icons = attention_icons;
  state_->attention = attention;
  state_->menu = &menu;
  GtkStatusIcon* icon = state_->icon.get();
  gtk_status_icon_set_title(icon, g_get_application_name());
  gtk_status_icon_set_tooltip_text(icon, dbus_safe_text(tooltip).c_str());
  state_->show_icon();
  g_signal_connect(icon, "size-changed", G_CALLBACK(State::on_size_changed), state_.get());
  g_signal_connect(icon, "activate", G_CALLBACK(State::on_click), state_.get());
  g_signal_connect(icon, "popup-menu", G_CALLBACK(State::on_popup_menu), state_.get());
  gtk_status_icon_set_visible(icon, TRUE);
}

XembedTrayIcon::~XembedTrayIcon() {
  GtkStatusIcon* icon = state_->icon.get();
  g_signal_handlers_disconnect_by_data(icon, state_.get());
  // Hidden first, so the tray drops the icon even if someone else still holds a reference.
  gtk_status_icon_set_visible(icon, FALSE);
}

void XembedTrayIcon::set_tooltip(const std::string& tooltip) {
  gtk_status_icon_set_tooltip_text(state_->icon.get(), dbus_safe_text(tooltip).c_str());
}

void XembedTrayIcon::set_attention(bool attention) {
  if (state_->attention == attention) return;
  state_->attention = attention;
  state_->show_icon();
}

bool XembedTrayIcon::embedded() const {
  return gtk_status_icon_is_embedded(state_->icon.get()) != FALSE;
}

}  // namespace brisel::platform::linux_backend
