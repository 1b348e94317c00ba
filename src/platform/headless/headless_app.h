#pragma once
// The headless backend: the platform interface with no display, its window and tray held in
// memory. The shell, the pill and the cockpit run on it in their tests, so the interface is
// served by two implementations, and what a test drives (a close request, a click on a link or a
// menu item, a host that comes and goes) goes the way a desktop's would: through the same
// handlers and the same toolkit-free policy (post queue, navigation route, menu model).
//
// Threads: the UI thread is the thread that created the application until run() is called, then
// the thread that runs it. Work posted from any thread waits for the loop (run) or for
// run_pending() on the UI thread; nothing posted ever runs on the posting thread.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/post_queue.h"

namespace brisel::platform::headless {

class HeadlessWindow;
class HeadlessTray;

class HeadlessApp final : public App {
 public:
  explicit HeadlessApp(AppInfo info = {});
  ~HeadlessApp() override;

  // App
  bool is_ui_thread() const override;
  bool post(std::function<void()> work) override;
  std::string asset_url(std::string_view path) const override;
  std::string asset_scheme() const override { return "brisel"; }
  std::string asset_host() const override { return "app"; }
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                NavigationHandlers handlers) override;
  std::shared_ptr<Window> find_window(std::string_view label) const override;
  bool open_external(const std::string& url) override;
  void notify(Notification notification) override;
  void leave_session() override;
  bool post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
  bool request_exit(int code) override;
  int run(AppHooks hooks) override;

  // UI thread: runs the work posted so far and the timers that are due; the number run.
  int run_pending();

  // What the desktop would have seen. Any thread.
  std::shared_ptr<HeadlessWindow> window(std::string_view label) const;
  std::shared_ptr<HeadlessTray> tray() const;
  std::vector<std::string> opened() const;
  std::vector<Notification> notifications() const;
  bool left_session() const;
  std::optional<int> exit_requested() const;

  // A window asks to close, as its close button would: the hook decides; true when it closed.
  bool request_close(Window& window);
  void set_resource_dir(std::optional<std::filesystem::path> dir) {
    resource_dir_ = std::move(dir);
  }
  // Breaks the cycle window → handlers → application once a test that never runs the loop ends.
  void drop_windows();

  // Called by the headless create_tray.
  void adopt_tray(const std::shared_ptr<HeadlessTray>& tray);

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    std::function<void()> work;
  };
  int run_due_timers();

  AppInfo info_;
  std::optional<std::filesystem::path> resource_dir_;
  PostQueue queue_;
  AppHooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::thread::id ui_thread_;
  bool ended_ = false;
  std::optional<int> exit_code_;
  std::vector<Timer> timers_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  // Weakly: the tray holds the application (its way to the UI thread), and its owner holds the
  // tray.
  std::weak_ptr<HeadlessTray> tray_;
  std::vector<std::string> opened_;
  std::vector<Notification> notifications_;
  bool left_session_ = false;
};

}  // namespace brisel::platform::headless
