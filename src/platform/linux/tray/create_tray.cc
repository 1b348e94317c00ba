// platform::create_tray on Linux: the tray of linux_tray.h on the session bus.
#include <string>

#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/tray/linux_tray.h"
#include "platform/platform.h"

namespace brisel::platform {

Result<std::shared_ptr<Tray>> create_tray(App& app, const TrayConfig& config,
                                          MenuClickHandler on_click) {
  GError* error = nullptr;
  linux_backend::GObjectPtr<GDBusConnection> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) {
    linux_backend::GErrorPtr owned(error);
    return Error{std::string("tray icon: no session bus: ") +
                 (owned ? owned->message : "unknown error")};
  }
  // The tray reaches the UI thread through the application, and holds it.
  std::shared_ptr<UiThread> ui = app.shared_from_this();
  auto tray = linux_backend::LinuxTray::create(std::move(ui), bus.get(), config,
                                               std::move(on_click), app.resource_dir());
  if (!tray) return Error{tray.error()};
  return std::shared_ptr<Tray>(std::move(tray.value()));
}

}  // namespace brisel::platform
