#pragma once
// Owners for the GLib values the tray keeps: each is released exactly once.

#include <gio/gio.h>

#include <memory>

namespace brisel::platform::linux_backend {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using OwnedObject = std::unique_ptr<T, GObjectRelease>;

struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, GErrorRelease>;

struct NodeInfoRelease {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};
using OwnedNodeInfo = std::unique_ptr<GDBusNodeInfo, NodeInfoRelease>;

}  // namespace brisel::platform::linux_backend
