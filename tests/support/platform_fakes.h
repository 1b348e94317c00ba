#pragma once
// Fakes of the platform interface for the tests of every area: a UI thread that runs work at once,
// an application without a toolkit whose window behaves as the engine does towards the shell (a
// navigation is first put to the window's navigation filter, and the page changes only when the
// filter allows it; links "opened externally" are recorded, not opened), and a recording menu item.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace brisel::testing {

// Runs work at once on the calling thread, like the UI thread would; every thread counts as it.
class InlineUiThread : public platform::UiThread {
 public:
  bool is_ui_thread() const override { return true; }
  bool post(std::function<void()> work) override {
    work();
    return true;
  }
};

// A menu item that records every change made to it, in order; safe to read from another thread.
class RecordingMenuItem : public platform::MenuItem {
 public:
  explicit RecordingMenuItem(std::string id = "update")
      : platform::MenuItem(std::make_shared<InlineUiThread>()), id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  // "text:<text>" or "enabled:<0|1>" for each change so far.
  std::vector<std::string> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 protected:
  void set_text_impl(std::string text) override { record("text:" + text); }
  void set_enabled_impl(bool enabled) override { record(enabled ? "enabled:1" : "enabled:0"); }
  void set_checked_impl(bool checked) override { record(checked ? "checked:1" : "checked:0"); }

 private:
  void record(std::string change) {
    std::lock_guard lock(mutex_);
    changes_.push_back(std::move(change));
  }
  std::string id_;
  mutable std::mutex mutex_;
  std::vector<std::string> changes_;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(std::shared_ptr<platform::UiThread> ui, platform::WindowConfig config,
             platform::NavigationHandlers handlers)
      : Window(std::move(ui)),
        config_(std::move(config)),
        handlers_(std::move(handlers)),
        page_(config_.start_url) {}

  const std::string& label() const override { return config_.label; }

  std::string page() const {
    std::lock_guard lock(mutex_);
    return page_;
  }
  std::string page_url() const override { return page(); }
  std::vector<std::string> requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  bool visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
  }

 protected:
  bool navigate_impl(const std::string& url) override {
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(url);
    }
    // The shell's own navigation request is not a user's click.
    if (!handlers_.allow_navigation || !handlers_.allow_navigation(url, false)) return true;
    std::lock_guard lock(mutex_);
    page_ = url;
    return true;
  }
  bool show_impl() override { return set_visible(true); }
  bool hide_impl() override { return set_visible(false); }
  bool focus_impl() override { return true; }
  bool minimize_impl() override { return true; }

 private:
  bool set_visible(bool visible) {
    std::lock_guard lock(mutex_);
    visible_ = visible;
    return true;
  }

  platform::WindowConfig config_;
  platform::NavigationHandlers handlers_;
  mutable std::mutex mutex_;
  std::string page_;
  std::vector<std::string> requested_;
  bool visible_ = true;
};

class FakeApp final : public platform::App {
 public:
  // Every thread counts as the UI thread: requests run at once, on the caller's thread.
  bool is_ui_thread() const override { return true; }
  bool post(std::function<void()> work) override {
    work();
    return true;
  }
  std::string asset_url(std::string_view path) const override {
    return "brisel://app" + std::string(path);
  }
  std::string asset_scheme() const override { return "brisel"; }
  std::string asset_host() const override { return "app"; }

  Result<std::shared_ptr<platform::Window>> create_window(
      const platform::WindowConfig& config, platform::NavigationHandlers handlers) override {
    auto window = std::make_shared<FakeWindow>(shared_from_this(), config, std::move(handlers));
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    return std::shared_ptr<platform::Window>(window);
  }
  std::shared_ptr<platform::Window> find_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_) {
      if (window->label() == label) return window;
    }
    return nullptr;
  }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) const {
    return std::static_pointer_cast<FakeWindow>(find_window(label));
  }
  bool open_external(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return true;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  bool request_exit(int) override { return true; }
  int run(platform::AppHooks) override { return 0; }

  // Breaks the cycle window → handlers → app when the test ends.
  void forget_windows() {
    std::lock_guard lock(mutex_);
    windows_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<platform::Window>> windows_;
  std::vector<std::string> opened_;
};

}  // namespace brisel::testing
