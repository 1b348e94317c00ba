// platform::create_tray on Linux: the tray of linux_tray.h on the session bus.
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/linux/gobject_ptr.h"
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
  // The item's bus name by the protocol's convention: the process id and a per-process count.
  static std::atomic<int> count{0};
  std::string bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++count);

  // The tray reaches the UI thread through the application, and holds it.
  std::shared_ptr<UiThread> ui = app.shared_from_this();
  auto tray = linux_backend::LinuxTray::create(std::move(ui), bus.get(), std::move(bus_name),
                                               config, std::move(on_click));
  if (!tray) return Error{tray.error()};
  return std::shared_ptr<Tray>(std::move(tray.value()));
}

}  // namespace brisel::platform
