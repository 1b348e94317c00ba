#pragma once
// One copy of the program per user session. The first copy owns the application's identifier as
// a well-known name on the session bus and serves org.freedesktop.Application.Activate at the
// object path derived from it (as the Desktop Entry Specification's D-Bus activation does). A
// later copy finds the name taken, calls Activate on it, and ends.
//
// Not GApplication, which does this and more: it is made to own the main loop and the command
// line through its run, where GtkApp keeps its own set-up steps and ordered end; it exports
// org.gtk.Application and org.gtk.Actions, which the program does not serve; and it hands the
// caller's activation token only to a subclass's before_emit, where here it goes straight to the
// window's show. Used without its run, what is left of it is this class: the name, and Activate
// with the token.

#include <gio/gio.h>

#include <functional>
#include <string>

#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class SessionInstance {
 public:
  // Gets the activation token that the caller was started with ("" when none), on the thread
  // of the default main context.
  using ActivateHandler = std::function<void(const std::string& startup_id)>;

  SessionInstance() = default;
  ~SessionInstance() { release(); }
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  InstanceClaim claim(const std::string& identifier, ActivateHandler on_activate);
  // Gives the name up (the process is ending); a later copy can then claim it.
  void release();

 private:
  enum class Request { owned, taken, failed };
  Request request_name();
  bool export_object();
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

  std::string name_;
  std::string object_path_;
  ActivateHandler on_activate_;
  GObjectPtr<GDBusConnection> connection_;
  guint registration_ = 0;
  bool owned_ = false;
};

// The object path of a D-Bus application id: "/" and the id with "." as "/" and "-" as "_".
std::string application_object_path(const std::string& identifier);

}  // namespace brisel::platform::linux_backend
