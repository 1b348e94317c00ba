#pragma once
// Ending the engine process of a page nobody sees, and bringing the page back on show.
//
// A hidden window's page keeps its web process running (about half the program's memory, and
// most of its idle CPU while the page refreshes itself). Once the window has been hidden for the
// configured delay, a picture of the page is taken and its web process ended. The network
// process stays, and with it the page's cookies: the sign-in survives. On the next show the
// picture covers the view at once while the same address loads again, and it goes once the
// reloaded page has drawn. A web process that ends any other way is a crash, and is left to
// the engine's own handling.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/png_picture.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

// What a web process's end was, told from the engine's reason and whether this program asked
// for it.
enum class PageEnd { released, crashed };
PageEnd classify_page_end(WebKitWebProcessTerminationReason reason, bool release_requested);

class PageRelease {
 public:
  // `overlay` holds `view` as its main child; the picture is laid over it there. `background`
  // fills what the picture does not cover.
  PageRelease(WebKitWebView* view, GtkOverlay* overlay, std::chrono::milliseconds delay,
              std::optional<Colour> background);
  ~PageRelease();
  PageRelease(const PageRelease&) = delete;
  PageRelease& operator=(const PageRelease&) = delete;

  // The window was hidden / is about to be shown.
  void hidden();
  void shown();

  // While the page is released, a navigation only changes the address loaded on the next show.
  // True when it was taken that way; false: load it as usual.
  bool take_navigation(const std::string& url);

  // The address of the released page, while it is released.
  std::optional<std::string> released_url() const;

 private:
  // crashed: the page's web process ended on its own; the engine's handling of that stands, and
  // nothing is released or brought back until a page loads again.
  enum class State { live, picturing, released, returning, crashed };

  static gboolean on_delay_elapsed(gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer weak_self);
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer self);
  static gboolean on_picture_draw(GtkWidget* area, cairo_t* cr, gpointer self);
  static gboolean on_reveal_bound(gpointer self);
  static gboolean on_load_due(gpointer self);

  void arm_delay();
  void disarm_delay();
  void take_picture();
  void picture_taken(CairoSurfacePtr picture);
  void reveal();

  WebKitWebView* view_;
  GtkWidget* picture_area_;  // owned by the overlay
  std::chrono::milliseconds delay_;
  std::optional<Colour> background_;
  State state_ = State::live;
  bool visible_ = true;
  bool release_requested_ = false;  // our own request to end the web process is under way
  bool reload_finished_ = false;    // the reloaded page has finished loading; reveal on its draw
  bool reveal_next_ = false;        // it has drawn: the picture goes on the next turn of the loop
  guint delay_source_ = 0;
  guint reveal_source_ = 0;
  guint load_source_ = 0;       // the reload, waiting for the picture's first frame
  bool picture_drawn_ = false;  // since the last show
  GObjectPtr<GCancellable> snapshot_cancel_;
  CairoSurfacePtr picture_;  // while shown over the returning page
  std::string picture_png_;  // while released
  std::string url_;          // the page's address while released or returning
  // Taken by the snapshot's callback, which may run after this object is gone.
  std::shared_ptr<PageRelease*> alive_;
};

}  // namespace brisel::platform::linux_backend
