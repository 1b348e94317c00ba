/*
 * Pairs std::unique_ptr with stateless deleters, so each alias adopts the one reference or
 * allocation it is given and adds none of its own.
 */
#pragma once
// Owners for GLib/GObject references and allocations: each is released exactly once.

#include <glib-object.h>

#include <memory>

namespace brisel::platform::linux_backend {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A borrowed pointer needs its own g_object_ref before it is wrapped, or the unref drops someone
// else's reference.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  // Never runs on null, since unique_ptr skips its deleter then: an unset GError* can be wrapped
  // unchecked.
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

}  // namespace brisel::platform::linux_backend
