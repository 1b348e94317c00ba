/*
 * Turns the signals of a WebKit view and of a drawing area into calls on states_, and performs the
 * effects states_ asks for in return. On the way out, a timer leads to a snapshot, on_snapshot
 * reports it, states_ ends the web process, and the picture stays behind as PNG. On the way back,
 * cover_view shows the picture, its first draw lets the URL load, and a draw of the view after
 * that load leads to uncover_view. Timers, signals and the snapshot's callback all re-enter
 * through states_, so the order of steps is decided there.
 */
#include "platform/linux/window/page_release.h"

#include <malloc.h>

#include <string>
#include <utility>

#include "base/file_pages.h"
#include "base/trace_events.h"

namespace brisel::platform::linux_backend {

// WebKit gives this reason after webkit_web_view_terminate_web_process, which end_page_process
// calls; a crash or an exceeded memory limit yields false.
bool ended_by_program(WebKitWebProcessTerminationReason reason) {
  return reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
}

// states_ receives this object before the timers and pictures declared after it exist, so its
// constructor must not call an effect.
PageRelease::PageRelease(WebKitWebView* view, GtkOverlay* overlay, std::chrono::milliseconds delay,
                         std::optional<Colour> background)
    : view_(view),
      picture_area_(gtk_drawing_area_new()),
      background_(background),
      states_(*this, delay),
      alive_(std::make_shared<PageRelease*>(this)) {
  // Keeps a gtk_widget_show_all on a parent from showing the area while there is no picture;
  // cover_view shows it explicitly.
  gtk_widget_set_no_show_all(picture_area_, TRUE);
  gtk_overlay_add_overlay(overlay, picture_area_);
  g_signal_connect(picture_area_, "draw", G_CALLBACK(on_picture_draw), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  // Connected after the view's own handler, so states_ hears of a draw once the view has painted.
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_view_drawn), this);
}

// A cancelled snapshot still calls on_snapshot later; by then alive_ is gone and its weak pointer
// no longer locks.
PageRelease::~PageRelease() {
  if (snapshot_cancel_) g_cancellable_cancel(snapshot_cancel_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(picture_area_, this);
}

GlibSource& PageRelease::source(Timer timer) {
  switch (timer) {
    case Timer::delay:
      return delay_source_;
    case Timer::reveal:
      return reveal_source_;
    case Timer::load:
      break;
  }
  return load_source_;
}

// states_ asks for 0 ms from inside draw handlers; going through an idle source lets that handler
// return before the timer fires.
void PageRelease::start_timer(Timer timer, std::chrono::milliseconds after) {
  auto fire = [this, timer] { states_.timer_fired(timer); };
  if (after.count() <= 0) {
    source(timer).start_idle(std::move(fire));
  } else {
    source(timer).start(after, std::move(fire));
  }
}

void PageRelease::cancel_timer(Timer timer) {
  source(timer).cancel();
}

// WebKit has no URI before the first load; states_ takes the empty string as nothing to release.
std::string PageRelease::view_url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

// Each snapshot gets a new cancellable, because a cancelled one stays cancelled. The weak pointer
// on the heap belongs to on_snapshot from here on.
void PageRelease::take_picture() {
  snapshot_cancel_.reset(g_cancellable_new());
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               snapshot_cancel_.get(), on_snapshot,
                               new std::weak_ptr<PageRelease*>(alive_));
}

void PageRelease::cancel_picture() {
  if (snapshot_cancel_) g_cancellable_cancel(snapshot_cancel_.get());
  snapshot_cancel_.reset();
}

void PageRelease::on_snapshot(GObject* view, GAsyncResult* result, gpointer weak_self) {
  const std::unique_ptr<std::weak_ptr<PageRelease*>> weak(
      static_cast<std::weak_ptr<PageRelease*>*>(weak_self));
  GError* raw_error = nullptr;
  // Finished before the check on alive, so that the surface or the error is owned and freed even
  // when this object is gone.
  CairoSurfacePtr picture(
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  const GErrorPtr error(raw_error);
  const std::shared_ptr<PageRelease*> alive = weak->lock();
  // A cancelled picture is one nobody wants any more; the picture under way, if any, is another.
  if (!alive || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  PageRelease* release = *alive;
  release->snapshot_cancel_.reset();
  // True means the web process has been told to end; the picture is already held here, so encoding
  // it needs no page.
  if (!release->states_.picture_taken(picture != nullptr)) return;
  // Kept as PNG while released (a fraction of the frame's size); as it is when it cannot be.
  release->picture_png_ = encode_png(picture.get());
  if (release->picture_png_.empty()) release->picture_ = std::move(picture);
}

void PageRelease::end_page_process() {
  webkit_web_view_terminate_web_process(view_);
}

// If the PNG cannot be decoded, picture_ is null and the area shows just the background; its draw
// still reports to states_, so the page loads all the same.
void PageRelease::cover_view() {
  if (!picture_png_.empty()) {
    picture_ = decode_png(picture_png_);
    picture_png_.clear();
    picture_png_.shrink_to_fit();
  }
  gtk_widget_show(picture_area_);
}

void PageRelease::uncover_view() {
  gtk_widget_hide(picture_area_);
  picture_.reset();
  picture_png_ = std::string();
}

void PageRelease::load(const std::string& url) {
  webkit_web_view_load_uri(view_, url.c_str());
}

// Asked for when the reload has finished: a page with nothing new to paint might otherwise not
// draw, and the picture would stay until its time limit.
void PageRelease::redraw_view() {
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

void PageRelease::page_released() {
  // What this process held for the page (the view's copy of its frames among it) has been freed;
  // give it back to the system now, not when the heap next shrinks by chance, and with it the
  // code and data that only drew and ran the page.
  malloc_trim(0);
  (void)page_out_read_only_file_mappings();
  trace_event("released page: memory given back");
}

void PageRelease::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                gpointer self) {
  static_cast<PageRelease*>(self)->states_.page_process_ended(ended_by_program(reason));
}

void PageRelease::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& states = static_cast<PageRelease*>(self)->states_;
  if (event == WEBKIT_LOAD_STARTED) states.load_started();
  if (event == WEBKIT_LOAD_FINISHED) states.load_finished();
}

gboolean PageRelease::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                     gpointer self) {
  static_cast<PageRelease*>(self)->states_.load_failed();
  // FALSE lets WebKit go on to show its error page.
  return FALSE;
}

gboolean PageRelease::on_view_drawn(GtkWidget*, cairo_t*, gpointer self) {
  static_cast<PageRelease*>(self)->states_.view_drawn();
  return FALSE;
}

gboolean PageRelease::on_picture_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  // Painted first, so that a window larger than the picture shows the page's colour around it.
  fill_background(cr, release->background_);
  if (release->picture_) {
    cairo_set_source_surface(cr, release->picture_.get(), 0, 0);
    cairo_paint(cr);
  }
  release->states_.picture_drawn();
  return TRUE;
}

}  // namespace brisel::platform::linux_backend
