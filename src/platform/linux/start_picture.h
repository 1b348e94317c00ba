#pragma once
// The window's first frames, before the engine has drawn its start page.
//
// The web engine takes most of a second to start its process and draw a page, while the
// program's own start page looks the same on every start. So a picture of that page (of what it
// shows on its background), taken the first time the engine draws it, is kept among the user's
// cached files and drawn over the view from the window's first frame on later starts, until the
// engine has drawn a page itself. Until then (the first start, or after the cache was cleared),
// the picture made with the program is drawn in its place.
// Only the program's built-in pages are pictured: nothing an agent serves is ever written to disk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/png_picture.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

// Where the picture of a start page is kept, and the one made with the program for this screen
// (PNG bytes; empty when the program has none).
struct StartPictureSource {
  std::filesystem::path kept;
  std::string_view built;
};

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
  static gboolean on_remove_due(gpointer self);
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
  guint remove_source_ = 0;
  GObjectPtr<GCancellable> snapshot_cancel_;  // the snapshot under way, if any
  // Taken by the snapshot's callback, which may run after this object is gone.
  std::shared_ptr<StartPicture*> alive_;
};

}  // namespace brisel::platform::linux_backend
