#pragma once
// The window's page released while hidden, on WebKitGTK: the engine's events go to the
// toolkit-free PageReleaseStates (platform/page_release_states.h), which decides; this carries
// out what it asks for. The picture of the page is a drawing area laid over the view in its
// overlay.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/toolkit/glib_source.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/window/png_picture.h"
#include "platform/page_release_states.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

// The engine's reason for a web process's end, as the states take it: ended by this program.
bool ended_by_program(WebKitWebProcessTerminationReason reason);

class PageRelease final : private PageReleaseEffects {
 public:
  // `overlay` holds `view` as its main child; the picture is laid over it there. `background`
  // fills what the picture does not cover.
  PageRelease(WebKitWebView* view, GtkOverlay* overlay, std::chrono::milliseconds delay,
              std::optional<Colour> background);
  ~PageRelease() override;
  PageRelease(const PageRelease&) = delete;
  PageRelease& operator=(const PageRelease&) = delete;

  void hidden() { states_.hidden(); }
  void shown() { states_.shown(); }
  bool take_navigation(const std::string& url) { return states_.take_navigation(url); }
  std::optional<std::string> released_url() const { return states_.released_url(); }

 private:
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer weak_self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer self);
  static gboolean on_picture_draw(GtkWidget* area, cairo_t* cr, gpointer self);

  // PageReleaseEffects
  void start_timer(Timer timer, std::chrono::milliseconds after) override;
  void cancel_timer(Timer timer) override;
  std::string view_url() const override;
  void take_picture() override;
  void cancel_picture() override;
  void end_page_process() override;
  void cover_view() override;
  void uncover_view() override;
  void load(const std::string& url) override;
  void redraw_view() override;
  void page_released() override;

  GlibSource& source(Timer timer);

  WebKitWebView* view_;
  GtkWidget* picture_area_;  // owned by the overlay
  std::optional<Colour> background_;
  PageReleaseStates states_;
  GlibSource delay_source_;
  GlibSource reveal_source_;
  GlibSource load_source_;
  GObjectPtr<GCancellable> snapshot_cancel_;
  CairoSurfacePtr picture_;  // while shown over the returning page
  std::string picture_png_;  // while released
  // Taken by the snapshot's callback, which may run after this object is gone.
  std::shared_ptr<PageRelease*> alive_;
};

}  // namespace brisel::platform::linux_backend
