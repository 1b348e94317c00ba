#include "platform/linux/page_release.h"

#include <malloc.h>

#include <algorithm>
#include <string>

#include "base/file_pages.h"
#include "base/trace_events.h"
#include "platform/linux/png_picture.h"

namespace brisel::platform::linux_backend {
namespace {

// The picture goes once the reloaded page has drawn; should no draw follow the end of the load
// (an engine that drew before it), it goes after this long anyway.
constexpr guint kRevealBoundMs = 1500;
// The reload waits for the picture's first frame, but not longer than this.
constexpr guint kLoadBoundMs = 500;

}  // namespace

PageEnd classify_page_end(WebKitWebProcessTerminationReason reason, bool release_requested) {
  return reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && release_requested ? PageEnd::released
                                                                             : PageEnd::crashed;
}

PageRelease::PageRelease(WebKitWebView* view, GtkOverlay* overlay, std::chrono::milliseconds delay,
                         std::optional<Colour> background)
    : view_(view),
      picture_area_(gtk_drawing_area_new()),
      delay_(delay),
      background_(background),
      alive_(std::make_shared<PageRelease*>(this)) {
  gtk_widget_set_no_show_all(picture_area_, TRUE);
  gtk_overlay_add_overlay(overlay, picture_area_);
  g_signal_connect(picture_area_, "draw", G_CALLBACK(on_picture_draw), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_view_drawn), this);
}

PageRelease::~PageRelease() {
  disarm_delay();
  if (reveal_source_ != 0) g_source_remove(reveal_source_);
  if (load_source_ != 0) g_source_remove(load_source_);
  if (snapshot_cancel_) g_cancellable_cancel(snapshot_cancel_.get());
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(picture_area_, this);
}

void PageRelease::hidden() {
  visible_ = false;
  if (state_ == State::live) arm_delay();
}

void PageRelease::shown() {
  visible_ = true;
  disarm_delay();
  switch (state_) {
    case State::live:
    case State::returning:
    case State::crashed:
      return;
    case State::picturing:
      // Shown before the picture came: the page is still running, so it simply stays.
      g_cancellable_cancel(snapshot_cancel_.get());
      snapshot_cancel_.reset();
      state_ = State::live;
      return;
    case State::released:
      break;
  }
  state_ = State::returning;
  reload_finished_ = false;
  reveal_next_ = false;
  picture_drawn_ = false;
  if (!picture_png_.empty()) {
    picture_ = decode_png(picture_png_);
    picture_png_.clear();
    picture_png_.shrink_to_fit();
  }
  gtk_widget_show(picture_area_);
  // The load starts the web process, which can keep this thread a while: the picture's first
  // frame goes out before it (at the latest after kLoadBoundMs).
  load_source_ = g_timeout_add(kLoadBoundMs, on_load_due, this);
}

gboolean PageRelease::on_load_due(gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  release->load_source_ = 0;
  if (release->state_ == State::returning)
    webkit_web_view_load_uri(release->view_, release->url_.c_str());
  return G_SOURCE_REMOVE;
}

bool PageRelease::take_navigation(const std::string& url) {
  switch (state_) {
    case State::released:
      url_ = url;
      return true;
    case State::picturing:
      // A new page while the picture is under way: it loads, and the delay starts again.
      g_cancellable_cancel(snapshot_cancel_.get());
      snapshot_cancel_.reset();
      state_ = State::live;
      if (!visible_) arm_delay();
      return false;
    case State::live:
    case State::returning:
    case State::crashed:
      return false;
  }
  return false;
}

std::optional<std::string> PageRelease::released_url() const {
  if (state_ == State::released || state_ == State::returning) return url_;
  return std::nullopt;
}

void PageRelease::arm_delay() {
  if (delay_.count() <= 0 || delay_source_ != 0) return;
  const auto milliseconds = std::min<long long>(delay_.count(), G_MAXUINT);
  delay_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds),
                                     on_delay_elapsed, this, nullptr);
}

void PageRelease::disarm_delay() {
  if (delay_source_ == 0) return;
  g_source_remove(delay_source_);
  delay_source_ = 0;
}

gboolean PageRelease::on_delay_elapsed(gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  release->delay_source_ = 0;
  if (!release->visible_ && release->state_ == State::live) release->take_picture();
  return G_SOURCE_REMOVE;
}

void PageRelease::take_picture() {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || *uri == '\0') return;  // nothing loaded: nothing to bring back
  state_ = State::picturing;
  snapshot_cancel_.reset(g_cancellable_new());
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               snapshot_cancel_.get(), on_snapshot,
                               new std::weak_ptr<PageRelease*>(alive_));
}

void PageRelease::on_snapshot(GObject* view, GAsyncResult* result, gpointer weak_self) {
  std::unique_ptr<std::weak_ptr<PageRelease*>> weak(
      static_cast<std::weak_ptr<PageRelease*>*>(weak_self));
  GError* raw_error = nullptr;
  CairoSurfacePtr picture(
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
  const GErrorPtr error(raw_error);
  const std::shared_ptr<PageRelease*> alive = weak->lock();
  if (!alive) return;
  PageRelease* release = *alive;
  if (release->state_ != State::picturing) return;  // shown or navigated meanwhile
  release->snapshot_cancel_.reset();
  release->picture_taken(std::move(picture));
}

void PageRelease::picture_taken(CairoSurfacePtr picture) {
  if (!picture) {
    // Without a picture the window would come back blank: the page stays, and is tried again
    // after another delay.
    state_ = State::live;
    arm_delay();
    return;
  }
  picture_png_ = encode_png(picture.get());
  if (picture_png_.empty()) picture_ = std::move(picture);  // kept as it is, then
  const char* uri = webkit_web_view_get_uri(view_);
  url_ = uri != nullptr ? uri : "";
  state_ = State::released;
  release_requested_ = true;
  webkit_web_view_terminate_web_process(view_);
}

void PageRelease::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  const PageEnd end = classify_page_end(reason, release->release_requested_);
  release->release_requested_ = false;
  if (end == PageEnd::released) {
    // Quiet: the page comes back on show. What this process held for the page (the view's copy
    // of its frames among it) has been freed; give it back to the system now, not when the
    // heap next shrinks by chance, and with it the code and data that only drew and ran the page.
    malloc_trim(0);
    (void)page_out_read_only_file_mappings();
    trace_event("released page: memory given back");
    return;
  }
  // A crash: the page is not ours to bring back. If it crashed while coming back, the picture
  // gives way to whatever the engine shows for a crash.
  if (release->state_ == State::returning) release->reveal();
  if (release->state_ == State::picturing) g_cancellable_cancel(release->snapshot_cancel_.get());
  release->disarm_delay();
  release->state_ = State::crashed;
}

void PageRelease::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  if (release->state_ == State::crashed && event == WEBKIT_LOAD_STARTED) {
    // A new page runs in a new web process: it is released as usual again.
    release->state_ = State::live;
    if (!release->visible_) release->arm_delay();
    return;
  }
  if (release->state_ != State::returning || event != WEBKIT_LOAD_FINISHED) return;
  release->reload_finished_ = true;
  gtk_widget_queue_draw(GTK_WIDGET(release->view_));
  if (release->reveal_source_ == 0)
    release->reveal_source_ = g_timeout_add(kRevealBoundMs, on_reveal_bound, release);
}

gboolean PageRelease::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                     gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  // The engine shows its own page for a load that failed; the picture must not hide it.
  if (release->state_ == State::returning) release->reveal();
  return FALSE;
}

gboolean PageRelease::on_view_drawn(GtkWidget*, cairo_t*, gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  if (release->state_ == State::returning && release->reload_finished_ && !release->reveal_next_) {
    // The picture goes from the next frame on, which then shows the page drawn beneath it.
    release->reveal_next_ = true;
    if (release->reveal_source_ != 0) g_source_remove(release->reveal_source_);
    release->reveal_source_ = g_idle_add(on_reveal_bound, release);
  }
  return FALSE;
}

gboolean PageRelease::on_reveal_bound(gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  release->reveal_source_ = 0;
  if (release->state_ == State::returning) release->reveal();
  return G_SOURCE_REMOVE;
}

void PageRelease::reveal() {
  trace_event("released page: page shown again");
  state_ = State::live;
  reload_finished_ = false;
  reveal_next_ = false;
  if (reveal_source_ != 0) {
    g_source_remove(reveal_source_);
    reveal_source_ = 0;
  }
  gtk_widget_hide(picture_area_);
  picture_.reset();
  picture_png_ = std::string();
  if (!visible_) arm_delay();
}

gboolean PageRelease::on_picture_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* release = static_cast<PageRelease*>(self);
  fill_background(cr, release->background_);
  if (release->picture_) {
    cairo_set_source_surface(cr, release->picture_.get(), 0, 0);
    cairo_paint(cr);
  }
  if (release->load_source_ != 0 && !release->picture_drawn_) {
    // Drawn: the load goes once this frame has been handed to the display.
    release->picture_drawn_ = true;
    trace_event("released page: picture shown");
    g_source_remove(release->load_source_);
    release->load_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_load_due, release, nullptr);
  }
  return TRUE;
}

}  // namespace brisel::platform::linux_backend
