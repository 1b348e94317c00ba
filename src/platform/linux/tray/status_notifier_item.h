#pragma once
// The tray icon as an org.kde.StatusNotifierItem on the session bus. The panel draws the icon,
// shows the tooltip, shows the attention icon while the status is NeedsAttention (the warning:
// no text goes beside the icon, see tray.md), and opens the exported menu on a click (ItemIsMenu).
// Panels that call Activate instead are answered with an error, on which those that can open the
// exported menu themselves (see on_activate). State lives on the UI thread; each change is
// announced with the protocol's signal so panels read it again.

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/tray/icon_pixmap.h"

namespace brisel::platform::linux_backend {

struct StatusNotifierItemConfig {
  std::string id;
  std::string title;  // the application's name
  std::vector<Pixmap> icons;
  std::vector<Pixmap> attention_icons;
  std::string icon_name;        // empty, or a name the icon theme (or icon_theme_path) holds
  std::string icon_theme_path;  // where a host looks for icon_name first; empty for none
  std::string tooltip;
  bool attention = false;  // a warning is shown
  std::string menu_path;
  // A panel asked the item to act on a click at the screen point (x, y) (Activate, or
  // ContextMenu from a panel without a menu of its own). The call is answered with an error
  // first, on which panels that can show the exported menu open it themselves.
  std::function<void(int x, int y)> on_activate;
  // A panel handed over the activation token of the click (ProvideXdgActivationToken), for the
  // window that the click's action may bring forward; empty when the panel has none.
  std::function<void(std::string token)> on_activation_token;
};

class StatusNotifierItem {
 public:
  static constexpr char kItemPath[] = "/StatusNotifierItem";
  // Longer tokens are refused: the compositors' own are a few dozen characters.
  static constexpr std::size_t kMaxTokenBytes = 1024;

  // UI thread. Exports the item on `connection`.
  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* connection,
                                                            StatusNotifierItemConfig config);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_tooltip(std::string text);
  // While a warning is shown the status is NeedsAttention and the icon the attention artwork.
  void set_attention(bool attention);

 private:
  StatusNotifierItem(GDBusConnection* connection, StatusNotifierItemConfig config);

  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection* connection, const gchar* sender,
                                   const gchar* object_path, const gchar* interface_name,
                                   const gchar* property_name, GError** error, gpointer self);
  GVariant* property(std::string_view name) const;
  const char* status() const;
  void emit(const char* signal, GVariant* parameters) const;

  GObjectPtr<GDBusConnection> connection_;
  StatusNotifierItemConfig config_;
  guint registration_ = 0;
};

}  // namespace brisel::platform::linux_backend
