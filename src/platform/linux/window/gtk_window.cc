#include "platform/linux/window/gtk_window.h"

#include <cstdio>
#include <utility>

#include "base/trace_events.h"
#include "platform/linux/toolkit/activation_token.h"
#include "platform/linux/window/context_menu.h"
#include "platform/navigation_route.h"
#include "platform/window_fit.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace brisel::platform::linux_backend {
namespace {

// The work area of the monitor a new window opens on: the pointer's on X11, where window managers
// place new windows, else the primary one, else the first. None without a display.
WindowSize work_area_for_new_window() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || gdk_display_get_n_monitors(display) == 0) return {};
  GdkMonitor* monitor = nullptr;
#ifdef GDK_WINDOWING_X11
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (GDK_IS_X11_DISPLAY(display) && pointer != nullptr) {
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    monitor = gdk_display_get_monitor_at_point(display, x, y);
  }
#endif
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace

GtkAppWindow::GtkAppWindow(std::shared_ptr<UiThread> ui, WebKitWebContext* context,
                           const WindowConfig& config,
                           std::optional<StartPictureSource> start_picture,
                           NavigationHandlers handlers, CloseRequest close_requested)
    : Window(std::move(ui)),
      label_(config.label),
      start_url_(config.start_url),
      handlers_(std::move(handlers)),
      close_requested_(std::move(close_requested)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  // Never larger than the screen it opens on: the configured sizes where they fit.
  const FittedSize fitted =
      fit_window({config.width, config.height}, {config.min_width, config.min_height},
                 work_area_for_new_window());
  gtk_window_set_default_size(window, fitted.size.width, fitted.size.height);
  if (fitted.minimum.width > 0 || fitted.minimum.height > 0) {
    GdkGeometry hints{};
    hints.min_width = fitted.minimum.width;
    hints.min_height = fitted.minimum.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  // No position is set: the window manager places the window.

  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  // One window of mostly static pages: painting without the compositor's GPU surfaces halves
  // the web process's memory and its idle CPU, and changes nothing visible for such pages. The
  // price is paid here, smaller: each repaint's bitmap is mapped and blended into the view's
  // backing store in this process, so its idle CPU is a little above a composited view's.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.background) paint_background(*config.background);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  release_ = std::make_unique<PageRelease>(view_, GTK_OVERLAY(overlay), config.release_page_after,
                                           config.background);
  if (start_picture) {
    start_picture_ = std::make_unique<StartPicture>(view_, GTK_OVERLAY(overlay), config.start_url,
                                                    std::move(*start_picture), config.background);
  }
  if (!config.file_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
#ifndef NDEBUG
  // "Inspect Element" in a debug build only.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
#endif

  if (tracing()) trace_first_page();
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(overlay);
  webkit_web_view_load_uri(view_, config.start_url.c_str());
  if (!config.visible) release_->hidden();
  if (config.visible) {
    gtk_window_set_focus_on_map(window, config.focused ? TRUE : FALSE);
    if (config.focused) {
      gtk_window_present(window);
    } else {
      gtk_widget_show(window_);
    }
  }
}

GtkAppWindow::~GtkAppWindow() {
  destroy();
}

void GtkAppWindow::destroy() {
  if (window_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  release_.reset();
  start_picture_.reset();
  gtk_widget_destroy(window_);
  window_ = nullptr;
  view_ = nullptr;
}

bool GtkAppWindow::navigate_impl(const std::string& url) {
  if (view_ == nullptr) return false;
  if (release_->take_navigation(url)) return true;
  webkit_web_view_load_uri(view_, url.c_str());
  return true;
}

std::string GtkAppWindow::page_url() const {
  if (view_ == nullptr) return {};
  if (auto released = release_->released_url()) return *released;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

bool GtkAppWindow::show_impl() {
  if (window_ == nullptr) return false;
  release_->shown();
  gtk_widget_show(window_);
  return true;
}

bool GtkAppWindow::hide_impl() {
  if (window_ == nullptr) return false;
  gtk_widget_hide(window_);
  release_->hidden();
  return true;
}

bool GtkAppWindow::focus_impl() {
  if (window_ == nullptr) return false;
  release_->shown();
  present_window(GTK_WINDOW(window_));  // with the activation token of the action, if any
  return true;
}

bool GtkAppWindow::minimize_impl() {
  if (window_ == nullptr) return false;
  gtk_window_iconify(GTK_WINDOW(window_));
  return true;
}

gboolean GtkAppWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  bool allow = window->close_requested_ && window->close_requested_(*window);
  return allow ? FALSE : TRUE;  // TRUE stops the default handler, which would destroy the window
}

void GtkAppWindow::paint_background(const Colour& colour) {
  // The view paints it until the start page draws; the window's own background is what the
  // first frame shows before the view has anything to draw.
  const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &rgba);
  // Other pages get the engine's usual white under whatever they do not paint themselves (an
  // unstyled page's dark text stays readable). The switch comes as the window leaves the start
  // page, which stays on screen until the next page draws.
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_leaving_start_page), this);
  char css[64];
  std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red,
                colour.green, colour.blue);
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

namespace {

// The first page's milestones, each traced once (the program has one window).
struct FirstPageMilestones {
  bool mapped = false;
  bool started = false;
  bool committed = false;
  bool finished = false;
  bool drawn = false;
};
FirstPageMilestones first_page;

void trace_once(bool& done, const char* event) {
  if (!std::exchange(done, true)) trace_event(event);
}

gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer) {
  trace_once(first_page.mapped, "window mapped");
  return FALSE;
}

void on_first_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) trace_once(first_page.started, "web process ready");
  if (event == WEBKIT_LOAD_COMMITTED) trace_once(first_page.committed, "first page committed");
  if (event == WEBKIT_LOAD_FINISHED) trace_once(first_page.finished, "first page loaded");
}

// The view's first frame after the commit: the web process has painted the page.
gboolean on_first_draw(GtkWidget*, cairo_t*, gpointer) {
  if (first_page.committed) trace_once(first_page.drawn, "first page drawn");
  return FALSE;
}

}  // namespace

void GtkAppWindow::on_leaving_start_page(WebKitWebView* view, WebKitLoadEvent event,
                                         gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  if (event != WEBKIT_LOAD_STARTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || window->start_url_ == uri) return;
  const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(view, &white);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_leaving_start_page),
                                       self);
}

void GtkAppWindow::trace_first_page() {
  g_signal_connect(window_, "map-event", G_CALLBACK(on_first_map), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_first_load_changed), nullptr);
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_first_draw), nullptr);
}

void GtkAppWindow::request_new_window(const char* uri, bool user_made) {
  if (handlers_.new_window_requested && uri != nullptr)
    handlers_.new_window_requested(uri, user_made);
}

gboolean GtkAppWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                       WebKitHitTestResult* hit, gpointer) {
  prune_context_menu(menu);
  return shows_context_menu(context_target(hit), menu) ? FALSE : TRUE;  // TRUE: no menu at all
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the engine's default
  }
  auto* window = static_cast<GtkAppWindow*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  NavigationFacts facts;
  facts.new_window_requested = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  facts.mouse_button = webkit_navigation_action_get_mouse_button(action);
  facts.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
  facts.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  // A click or a key of the user's; a page's own loads (subframes included) are not.
  const bool user_made = webkit_navigation_action_is_user_gesture(action) != FALSE;

  if (route_navigation(facts) == NavigationRoute::new_window) {
    window->request_new_window(uri, user_made);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const bool allow = uri != nullptr && window->handlers_.allow_navigation &&
                     window->handlers_.allow_navigation(uri, user_made);
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  window->request_new_window(
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)),
      webkit_navigation_action_is_user_gesture(action) != FALSE);
  return nullptr;  // no second window or web view, ever
}

}  // namespace brisel::platform::linux_backend
