#pragma once
// The start page's picture over the window's first frames, on WebKitGTK: read from where it is
// kept, drawn centred on the page's background over the view, and kept after the first load of
// the start page (platform/start_picture_source.h has the rules).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/toolkit/glib_source.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/window/png_picture.h"
#include "platform/platform.h"
#include "platform/start_picture_source.h"

namespace brisel::platform::linux_backend {

class StartPicture {
 public:
  // `overlay` holds `view` as its main child; the picture is laid over it there, centred on
  // `background`. `source.kept` is where the picture of `start_url` is kept; it is read at once.
  StartPicture(WebKitWebView* view, GtkOverlay* overlay, std::string start_url,
               StartPictureSource source, std::optional<Colour> background);
  ~StartPicture();
  StartPicture(const StartPicture&) = delete;
  StartPicture& operator=(const StartPicture&) = delete;

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer self);
  static gboolean on_picture_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);

  void remove_picture();
  void take_picture();
  void keep_picture(cairo_surface_t* picture);

  WebKitWebView* view_;
  GtkWidget* area_ = nullptr;  // owned by the overlay while the picture shows
  std::string start_url_;
  std::filesystem::path file_;
  std::optional<Colour> background_;
  CairoSurfacePtr picture_;
  bool kept_ = false;           // the file held a picture: none is taken this time
  unsigned loads_ = 0;          // loads started: a picture is kept only of the first
  bool load_finished_ = false;  // a page has finished loading; it goes on its next draw
  GlibSource remove_source_;
  GObjectPtr<GCancellable> snapshot_cancel_;  // the snapshot under way, if any
  // Taken by the snapshot's callback, which may run after this object is gone.
  std::shared_ptr<StartPicture*> alive_;
};

}  // namespace brisel::platform::linux_backend
