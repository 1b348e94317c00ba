/*
 * Runs an application's event loop with no display behind it. Posted work goes to queue_ and
 * delayed work to timers_; a wake-up sets woken_ under mutex_ and notifies wake_, and run() then
 * executes the work on the UI thread with mutex_ released. Windows, notifications and opened
 * addresses are merely recorded under the same mutex, to be read back later. The first
 * request_exit() fixes the code that run() returns once it has closed the queue and let go of the
 * windows.
 */
#include "platform/headless/headless_app.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"

namespace brisel::platform {

// The headless backend's part of the interface: an application without a display.
Result<std::shared_ptr<App>> create_app(AppInfo info, int, char**) {
  return std::shared_ptr<App>(std::make_shared<headless::HeadlessApp>(std::move(info)));
}

}  // namespace brisel::platform

namespace brisel::platform::headless {

HeadlessApp::HeadlessApp(AppInfo info)
    : info_(std::move(info)), ui_thread_(std::this_thread::get_id()) {
  // The callback locks mutex_, which is not recursive, so whatever triggers it must not hold that
  // lock. Setting woken_ under the lock keeps a wake-up from being lost between the loop's check
  // and its sleep.
  queue_.set_wake([this] {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  });
}

HeadlessApp::~HeadlessApp() {
  // The wake callback uses mutex_ and wake_, which are declared after queue_ and so destroyed
  // before it; the queue is closed while both still exist.
  queue_.close();
}

bool HeadlessApp::is_ui_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == ui_thread_;
}

bool HeadlessApp::post(std::function<void()> work) {
  return queue_.post(std::move(work));
}

std::string HeadlessApp::asset_url(std::string_view path) const {
  return asset_scheme() + "://" + asset_host() + std::string(path);
}

Result<std::shared_ptr<Window>> HeadlessApp::create_window(const WindowConfig& config,
                                                           NavigationHandlers handlers) {
  // find_window locks mutex_ itself, so this check has to come before the lock below.
  if (find_window(config.label)) return Error{"a window labelled " + config.label + " exists"};
  auto window = std::make_shared<HeadlessWindow>(shared_from_this(), config, std::move(handlers));
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> HeadlessApp::find_window(std::string_view label) const {
  return window(label);
}

std::shared_ptr<HeadlessWindow> HeadlessApp::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<HeadlessTray> HeadlessApp::tray() const {
  std::lock_guard lock(mutex_);
  // Null once the tray's owner has let it go, since only a weak reference is kept here.
  return tray_.lock();
}

void HeadlessApp::adopt_tray(const std::shared_ptr<HeadlessTray>& tray) {
  std::lock_guard lock(mutex_);
  tray_ = tray;
}

bool HeadlessApp::open_external(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_.push_back(url);
  return true;
}

std::vector<std::string> HeadlessApp::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void HeadlessApp::notify(Notification notification) {
  std::lock_guard lock(mutex_);
  notifications_.push_back(std::move(notification));
}

std::vector<Notification> HeadlessApp::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

void HeadlessApp::leave_session() {
  std::lock_guard lock(mutex_);
  left_session_ = true;
}

bool HeadlessApp::left_session() const {
  std::lock_guard lock(mutex_);
  return left_session_;
}

bool HeadlessApp::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    timers_.push_back({std::chrono::steady_clock::now() + delay, std::move(work)});
    // Makes a sleeping loop work out its deadline again: if it sleeps for 500 ms and a 100 ms
    // timer arrives, it would otherwise oversleep the new one.
    woken_ = true;
  }
  wake_.notify_all();
  return true;
}

bool HeadlessApp::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    // Presence is tested, not the value, so a requested code of 0 also blocks later requests.
    if (ended_ || exit_code_) return false;  // the first request decides
    exit_code_ = code;
    woken_ = true;
  }
  wake_.notify_all();
  return true;
}

std::optional<int> HeadlessApp::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool HeadlessApp::request_close(Window& window) {
  // The hook runs without mutex_ held, so it may call methods that lock it. With no hook set, the
  // window closes.
  if (hooks_.close_requested && !hooks_.close_requested(window)) return false;
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& held) { return held.get() == &window; });
  return true;
}

void HeadlessApp::drop_windows() {
  // Swapped into a local so that the windows are released after the lock: destroying their
  // handlers may run code that needs mutex_.
  std::vector<std::shared_ptr<HeadlessWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
  }
}

int HeadlessApp::run_due_timers() {
  std::vector<Timer> due;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Timers not yet due move to the front and the due ones to the back, both in the order they
    // were added. If timers of 30, 10 and 50 ms are added together and 40 ms pass, the 30 ms one
    // runs before the 10 ms one.
    const auto split = std::stable_partition(timers_.begin(), timers_.end(),
                                             [&](const Timer& timer) { return timer.due > now; });
    std::move(split, timers_.end(), std::back_inserter(due));
    timers_.erase(split, timers_.end());
  }
  // The due timers have left timers_ and the lock is free, so work may call post_after; a timer it
  // adds waits for a later pass.
  for (Timer& timer : due) timer.work();
  return static_cast<int>(due.size());
}

int HeadlessApp::run_pending() {
  if (!is_ui_thread()) return 0;
  return static_cast<int>(queue_.drain()) + run_due_timers();
}

int HeadlessApp::run(AppHooks hooks) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return 1;
    ui_thread_ = std::this_thread::get_id();
  }
  hooks_ = std::move(hooks);
  // Pending work runs after each step, so what `setup` posts is handled before `setup_continued`
  // begins. A failed step asks for exit code 1, which skips the next step and ends the loop below.
  for (const auto* step : {&hooks_.setup, &hooks_.setup_continued}) {
    if (exit_requested() || !*step) continue;
    if (Status status = (*step)(*this); !status.ok()) {
      std::fprintf(stderr, "%s\n", status.error().c_str());
      request_exit(1);
    }
    run_pending();
  }
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // With no timers this stays at the maximum, and only a wake-up or an exit request ends the
      // wait.
      auto next_due = std::chrono::steady_clock::time_point::max();
      for (const Timer& timer : timers_) next_due = std::min(next_due, timer.due);
      wake_.wait_until(lock, next_due, [this] { return woken_ || exit_code_.has_value(); });
      // Cleared before the work runs, so anything arriving during run_pending() sets it again and
      // the next wait returns at once.
      woken_ = false;
      if (exit_code_) break;
    }
    run_pending();
  }
  std::vector<Timer> timers;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that empties timers_, so post_after can't add a timer that nobody
    // would run. The timers taken here are dropped without running.
    ended_ = true;
    timers.swap(timers_);
  }
  queue_.close();
  drop_windows();
  std::lock_guard lock(mutex_);
  return *exit_code_;
}

}  // namespace brisel::platform::headless
