/*
 * Lays a stored picture over a WebKit view until the page beneath has loaded and drawn, and stores
 * a new picture when there was none on file. The constructor reads the file, falls back to the
 * built-in picture and connects the signals. A finished load makes the view draw, and that draw,
 * or a time limit, removes the picture; a failed load or an ended web process removes it at once.
 * Separately, the first finished load may start a snapshot, which on_snapshot checks again before
 * keep_picture trims, encodes and writes it. Both paths hang on the same signals, and loads_ ties
 * the snapshot to the first load.
 */
#include "platform/linux/window/start_picture.h"

#include <glib/gstdio.h>

#include <utility>

#include "base/trace_events.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/window_pictures.h"

namespace brisel::platform::linux_backend {
namespace {

// Null when the file is missing, too large or not a valid PNG, all of which the constructor treats
// as having no kept picture.
CairoSurfacePtr read_picture(const std::filesystem::path& file) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &raw, &length, nullptr)) return nullptr;
  // Owned before the size check, so that the buffer of a file that is too large is freed too.
  const GCharPtr contents(raw);
  if (length > kMaxStartPictureBytes) return nullptr;
  return decode_png(std::string(contents.get(), length));
}

}  // namespace

// file_ must stay declared before picture_, because members are initialised in that order and
// read_picture uses file_.
StartPicture::StartPicture(WebKitWebView* view, GtkOverlay* overlay, std::string start_url,
                           StartPictureSource source, std::optional<Colour> background)
    : view_(view),
      start_url_(std::move(start_url)),
      file_(std::move(source.kept)),
      background_(background),
      picture_(read_picture(file_)),
      alive_(std::make_shared<StartPicture*>(this)) {
  kept_ = picture_ != nullptr;
  // The program's own picture stands in until this screen's is kept, which is taken as usual.
  if (!picture_ && !source.built.empty()) picture_ = decode_png(std::string(source.built));
  // Without a picture there is no area and area_ stays null, but the view's signals are still
  // needed to take a snapshot.
  if (picture_) {
    area_ = gtk_drawing_area_new();
    g_signal_connect(area_, "draw", G_CALLBACK(on_picture_draw), this);
    gtk_overlay_add_overlay(overlay, area_);
    gtk_widget_show(area_);
  }
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_view_drawn), this);
}

// The area is left to the overlay; what matters is that no handler can reach this object
// afterwards. A cancelled snapshot's callback finds its weak pointer expired.
StartPicture::~StartPicture() {
  if (snapshot_cancel_) g_cancellable_cancel(snapshot_cancel_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
  if (area_ != nullptr) g_signal_handlers_disconnect_by_data(area_, this);
}

void StartPicture::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* start = static_cast<StartPicture*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // A second load can replace the page while it is being pictured, so the snapshot under way is
    // cancelled.
    ++start->loads_;
    if (start->snapshot_cancel_) g_cancellable_cancel(start->snapshot_cancel_.get());
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  start->load_finished_ = true;
  if (start->area_ != nullptr) {
    // Ensures a draw after the load, even if the page has nothing new to paint.
    gtk_widget_queue_draw(GTK_WIDGET(view));
    // The limit covers a view that does not draw, for instance while hidden. A removal already
    // pending is left alone, so another finished load does not push it back.
    if (!start->remove_source_.pending())
      start->remove_source_.start(kPictureRemovalBound, [start] { start->remove_picture(); });
  }
  // If a script redirects and starts load 2 before load 1 has finished, loads_ is 2 here and
  // nothing is taken.
  if (!start->kept_ && start->loads_ == 1) start->take_picture();
}

gboolean StartPicture::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                      gpointer self) {
  // The engine shows its own page for a load that failed; the picture must not hide it.
  static_cast<StartPicture*>(self)->remove_picture();
  return FALSE;
}

// With its process gone the page cannot draw, so waiting for on_view_drawn would leave the picture
// up.
void StartPicture::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<StartPicture*>(self)->remove_picture();
}

gboolean StartPicture::on_view_drawn(GtkWidget*, cairo_t*, gpointer self) {
  auto* start = static_cast<StartPicture*>(self);
  // Draws before the load has finished may show an empty or partial page, so they do not count.
  if (start->area_ != nullptr && start->load_finished_) {
    // The picture goes from the next frame on, which then shows the page drawn beneath it.
    start->remove_source_.start_idle([start] { start->remove_picture(); });
  }
  return FALSE;
}

// Reached from the timer, a failed load or an ended process, perhaps more than once; later calls
// stop at the null area_. picture_ goes last, after the area that draws it.
void StartPicture::remove_picture() {
  remove_source_.cancel();
  if (area_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(area_);
  area_ = nullptr;
  picture_.reset();
}

gboolean StartPicture::on_picture_draw(GtkWidget* area, cairo_t* cr, gpointer self) {
  auto* start = static_cast<StartPicture*>(self);
  fill_background(cr, start->background_);
  if (start->picture_) {
    // Centred: the start page centres what it shows, so a window of another size than the
    // picture's still shows it where the page will draw it.
    const int scale = gtk_widget_get_scale_factor(area);
    // The picture is measured in device pixels and the area in logical ones. At scale 2, a picture
    // 800 wide takes 400, so in an area 1000 wide x is 300. In a smaller window x is negative and
    // both edges are cut alike.
    const double width = cairo_image_surface_get_width(start->picture_.get()) / double(scale);
    const double height = cairo_image_surface_get_height(start->picture_.get()) / double(scale);
    const double x = (gtk_widget_get_allocated_width(area) - width) / 2;
    const double y = (gtk_widget_get_allocated_height(area) - height) / 2;
    // Moved before scaling, because x and y are in logical pixels.
    cairo_translate(cr, x, y);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, start->picture_.get(), 0, 0);
    cairo_paint(cr);
  }
  static bool traced = false;
  // Static, so it is traced once per process, not once per window.
  if (!std::exchange(traced, true)) trace_event("start page's picture drawn");
  return TRUE;
}

void StartPicture::take_picture() {
  const char* uri = webkit_web_view_get_uri(view_);
  // The view may have finished on another address than the start page, and one snapshot at a time
  // is enough.
  if (uri == nullptr || start_url_ != uri || snapshot_cancel_) return;
  snapshot_cancel_.reset(g_cancellable_new());
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               snapshot_cancel_.get(), on_snapshot,
                               new std::weak_ptr<StartPicture*>(alive_));
}

void StartPicture::on_snapshot(GObject* view, GAsyncResult* result, gpointer weak_self) {
  const std::unique_ptr<std::weak_ptr<StartPicture*>> weak(
      static_cast<std::weak_ptr<StartPicture*>*>(weak_self));
  GError* raw_error = nullptr;
  const CairoSurfacePtr picture(
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  const GErrorPtr error(raw_error);
  const std::shared_ptr<StartPicture*> alive = weak->lock();
  if (!alive) return;
  StartPicture* start = *alive;
  start->snapshot_cancel_.reset();
  // Asked again, since the view may have moved on while the snapshot was being made. A cancelled
  // snapshot arrives as a null picture and is dropped as well.
  const char* uri = webkit_web_view_get_uri(start->view_);
  if (!picture ||
      !may_keep_start_picture(start->loads_, uri != nullptr ? uri : "", start->start_url_))
    return;
  start->keep_picture(picture.get());
}

// Failures are silent: without a readable file, the next start takes a picture again. With no
// background colour there is nothing to trim against, and the whole picture is encoded.
void StartPicture::keep_picture(cairo_surface_t* picture) {
  // Only what the page shows on its background is kept; it is drawn centred on that colour.
  const CairoSurfacePtr content =
      background_ ? crop_to_centred_content(picture, *background_) : nullptr;
  const std::string png = encode_png(content ? content.get() : picture);
  if (png.empty()) return;
  // Private to the user; written whole or not at all (a new file renamed over the old).
  if (g_mkdir_with_parents(file_.parent_path().c_str(), 0700) != 0) return;
  (void)g_file_set_contents_full(file_.c_str(), png.data(), static_cast<gssize>(png.size()),
                                 G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

}  // namespace brisel::platform::linux_backend
