#pragma once
// The Linux application: GTK 3 for windows, the GLib main loop as the event loop, WebKitGTK 4.1
// for the web views, GIO for opening links.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/app/desktop_notifier.h"
#include "platform/linux/app/session_end.h"
#include "platform/linux/app/session_instance.h"
#include "platform/linux/toolkit/glib_source.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/window/gtk_window.h"
#include "platform/platform.h"
#include "platform/post_queue.h"

namespace brisel::platform::linux_backend {

// Every window of the program carries these images as its icon (_NET_WM_ICON on X11).
void set_default_window_icons(const std::vector<Image>& icons);

class GtkApp final : public App {
 public:
  // After gtk_init.
  explicit GtkApp(AppInfo info);
  ~GtkApp() override;

  bool is_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
  bool post(std::function<void()> work) override { return queue_->post(std::move(work)); }

  std::string asset_url(std::string_view path) const override;
  std::string asset_scheme() const override;
  std::string asset_host() const override;

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                NavigationHandlers handlers) override;
  std::shared_ptr<Window> find_window(std::string_view label) const override;
  bool open_external(const std::string& url) override;
  void notify(Notification notification) override;
  void leave_session() override;
  bool watch_readable(UniqueFd fd, std::function<void()> on_ready) override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
  bool request_exit(int code) override;
  InstanceClaim claim_instance() override;
  int run(AppHooks hooks) override;

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  // The embedded asset at `url`, when it is an asset address.
  std::optional<Asset> find_asset(const char* url) const;
  // The pictures of the window's start page, when it is a built-in page: where this screen's is
  // kept, and the one made with the program for it.
  std::optional<StartPictureSource> start_picture_source(const WindowConfig& config) const;
  static gboolean run_setup(gpointer self);
  // Runs one set-up step; an error is written to standard error and ends the loop (false).
  bool run_setup_step(const std::function<Status(App&)>& step);
  void activate(const std::string& startup_id);

  AppInfo info_;
  std::thread::id ui_thread_;
  std::shared_ptr<PostQueue> queue_;
  std::optional<std::filesystem::path> resource_dir_;
  WebKitWebContext* context_ = nullptr;  // the default context, owned by WebKit
  GMainLoopPtr loop_;
  AppHooks hooks_;
  GlibSource setup_continued_source_;          // the second set-up step, while it waits
  std::unique_ptr<DesktopNotifier> notifier_;  // UI thread only
  SessionInstance instance_;

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkAppWindow>> windows_;

  std::atomic<bool> ended_{false};
  std::atomic<bool> end_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace brisel::platform::linux_backend
