#pragma once
// Stand-ins for the update task's tests, which drive a menu item from many threads at once: a UI
// thread that runs work at once on every thread, and a menu item that records each change. The
// shell, the pill and the cockpit run on the headless backend (platform/headless) instead.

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

}  // namespace brisel::testing
