#pragma once
// One application window: a GtkWindow holding one WebKitWebView (in an overlay, where a picture of
// a released page covers it while the page comes back, see page_release.h, and a picture of the
// start page until the engine draws it, see start_picture.h). Lives on the UI thread;
// other threads reach it only through platform::Window's public methods, which post to the UI
// thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/window/page_release.h"
#include "platform/linux/window/start_picture.h"
#include "platform/platform.h"

namespace brisel::platform::linux_backend {

class GtkAppWindow final : public Window {
 public:
  using CloseRequest = std::function<bool(Window&)>;

  // Builds the window and its web view from `config`; shows and focuses it as the configuration
  // says and starts loading config.start_url.
  // `start_picture`: the pictures of the start page (see start_picture.h); none for a start page
  // that is not a built-in page.
  GtkAppWindow(std::shared_ptr<UiThread> ui, WebKitWebContext* context, const WindowConfig& config,
               std::optional<StartPictureSource> start_picture, NavigationHandlers handlers,
               CloseRequest close_requested);
  ~GtkAppWindow() override;

  const std::string& label() const override { return label_; }
  std::string page_url() const override;

  // UI thread: destroys the toolkit objects (at the end of the event loop). Later requests fail.
  void destroy();

 protected:
  bool navigate_impl(const std::string& url) override;
  bool show_impl() override;
  bool hide_impl() override;
  bool focus_impl() override;
  bool minimize_impl() override;

 private:
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_leaving_start_page(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);

  void request_new_window(const char* uri, bool user_made);
  void paint_background(const Colour& colour);
  void trace_first_page();

  std::string label_;
  std::string start_url_;
  NavigationHandlers handlers_;
  CloseRequest close_requested_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; destroyed by destroy()
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageRelease> release_;         // UI thread; gone with the toolkit objects
  std::unique_ptr<StartPicture> start_picture_;  // likewise
};

}  // namespace brisel::platform::linux_backend
