// A program that shows the Linux tray with the application's menu on a GLib main loop, without
// a window, for a test that plays the desktop panel. It prints "clicked <id>" for each menu
// click and, from a background thread as the pill poller would:
//   "kill"  → shows the report of a stale agent with a problem (a health text wider than any
//             other entry), then prints "applied";
//   "rearm" → offers an update on the "update" item (text, then enabled), then prints "offered";
//   "update" → shows the report of a healthy agent, then prints "applied";
//   "quit"  → ends the event loop; the program exits 0.
// With a display (DISPLAY set) it starts the toolkit too, so the parts that need one (the
// toolkit's menu, the XEmbed icon) run. With TRAY_HOST_REPORT_HOST=1 it also prints "host 1" or
// "host 0" each time the tray's has_host() changes (read every 50 ms, as a close request would).
#include <glib.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "pill/pill_apply.h"
#include "pill/pill_report.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/platform.h"

namespace {

using namespace brisel;
using namespace brisel::platform;

// The smallest App for a tray: the GLib default main context is the event loop; no windows.
class LoopApp final : public App {
 public:
  LoopApp() : loop_(g_main_loop_new(nullptr, FALSE)), ui_thread_(std::this_thread::get_id()) {}

  bool is_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
  // Work is handed over through a locked queue (one idle source per item), so the hand-off is
  // ordered by our own lock and not only by GLib's, which a thread sanitizer cannot see.
  bool post(std::function<void()> work) override {
    if (ended_) return false;
    {
      const std::lock_guard<std::mutex> lock(queue_mutex_);
      queue_.push_back(std::move(work));
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_work, this, nullptr);
    return true;
  }
  std::string asset_url(std::string_view) const override { return {}; }
  std::string asset_scheme() const override { return {}; }
  std::string asset_host() const override { return {}; }
  Result<std::shared_ptr<Window>> create_window(const WindowConfig&, NavigationHandlers) override {
    return Error{"no windows here"};
  }
  std::shared_ptr<Window> find_window(std::string_view) const override { return nullptr; }
  bool open_external(const std::string&) override { return false; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  bool request_exit(int code) override {
    exit_code_ = code;
    g_main_loop_quit(loop_.get());
    return true;
  }
  int run(AppHooks hooks) override {
    if (hooks.setup) {
      Status status = hooks.setup(*this);
      if (!status) {
        std::cerr << status.error() << "\n";
        return 1;
      }
    }
    g_main_loop_run(loop_.get());
    ended_ = true;
    return exit_code_;
  }

 private:
  static gboolean run_work(gpointer self) {
    auto* app = static_cast<LoopApp*>(self);
    std::function<void()> work;
    {
      const std::lock_guard<std::mutex> lock(app->queue_mutex_);
      if (app->queue_.empty()) return G_SOURCE_REMOVE;
      work = std::move(app->queue_.front());
      app->queue_.pop_front();
    }
    work();
    return G_SOURCE_REMOVE;
  }

  linux_backend::GMainLoopPtr loop_;
  std::thread::id ui_thread_;
  std::atomic<bool> ended_{false};
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  int exit_code_ = 0;
};

// A size × size image whose every pixel differs, so a test can check the byte order pixel by
// pixel; `shade` tells the attention variant from the usual one.
template <std::size_t size>
std::array<std::uint8_t, size * size * 4> test_icon(std::size_t shade) {
  std::array<std::uint8_t, size * size * 4> rgba{};
  for (std::size_t y = 0; y < size; ++y) {
    for (std::size_t x = 0; x < size; ++x) {
      auto* pixel = &rgba[static_cast<std::size_t>((y * size + x) * 4)];
      pixel[0] = static_cast<std::uint8_t>(x * 8);
      pixel[1] = static_cast<std::uint8_t>(y * 8 + shade);
      pixel[2] = static_cast<std::uint8_t>(255 - x * 8);
      pixel[3] = static_cast<std::uint8_t>(128 + x + y);
    }
  }
  return rgba;
}

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test reads line by line
}

// Prints has_host() when it differs from the last time; runs for the life of the loop.
gboolean report_host(gpointer data) {
  static int last = -1;
  const auto& tray = *static_cast<std::shared_ptr<Tray>*>(data);
  const int now = tray && tray->has_host() ? 1 : 0;
  if (now != last) say("host " + std::to_string(now));
  last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") != nullptr && !gtk_init_check(&argc, &argv)) {
    std::cerr << "cannot open the display\n";
    return 1;
  }
  static const auto icon16 = test_icon<16>(0);
  static const auto icon32 = test_icon<32>(0);
  static const auto warning16 = test_icon<16>(1);
  static const auto warning32 = test_icon<32>(1);
  auto owner = std::make_shared<LoopApp>();  // the tray holds the application it posts to
  LoopApp& app = *owner;
  std::shared_ptr<Tray> tray;
  AppHooks hooks;
  hooks.setup = [&tray](App& running) -> Status {
    TrayConfig config;
    config.id = "pill";
    config.app_title = "Brisel";
    config.icons = {Image{16, 16, icon16}, Image{32, 32, icon32}};
    config.attention_icons = {Image{16, 16, warning16}, Image{32, 32, warning32}};
    config.tooltip = "Brisel · starting";
    using K = MenuEntry::Kind;
    config.menu = {
        {K::item, "open", "Open cockpit", true},
        {K::item, "health", "Health: checking…", false},
        {K::separator, "", "", true},
        {K::item, "kill", "Kill switch: stop new entries", true},
        {K::item, "rearm", "Re-arm", true},
        {K::separator, "", "", true},
        {K::item, "update", "Up to date", false},
        {K::item, "quit", "Quit Brisel", true},
    };
    auto created = create_tray(running, config, [&running, &tray](const std::string& id) {
      say("clicked " + id);
      if (id == "kill") {
        std::thread([&tray] {
          auto report = pill::build_pill_report(
              R"({"ok":false,"accounts":[{"equity":-42.1}],"symbols":["X"],)"
              R"("pulse_age_s":340,"problem":"Kill switch engaged: no new entries, feed_b delayed"})");
          pill::apply_pill_report(*tray, *tray->item("health"), report);
          say("applied");
        }).detach();
      } else if (id == "rearm") {
        std::thread([&tray] {
          auto update = tray->item("update");
          update->set_text("Install update 0.1.8 and restart");
          update->set_enabled(true);
          say("offered");
        }).detach();
      } else if (id == "update") {
        std::thread([&tray] {
          auto report = pill::build_pill_report(
              R"({"ok":true,"accounts":[{"equity":5}],"symbols":[],"pulse_age_s":1})");
          pill::apply_pill_report(*tray, *tray->item("health"), report);
          say("applied");
        }).detach();
      } else if (id == "quit") {
        running.request_exit(0);
      }
    });
    if (!created) return Error{created.error()};
    tray = std::move(created.value());
    say("ready");
    if (const char* report = std::getenv("TRAY_HOST_REPORT_HOST"); report && *report == '1') {
      g_timeout_add(50, report_host, &tray);
    }
    return Ok{};
  };
  int code = app.run(std::move(hooks));
  tray.reset();
  return code;
}
