#pragma once
// The headless backend's window: the page it shows, what was asked of it, whether it is shown.
// A navigation is first put to the window's navigation handlers, and the page changes only when
// they allow it, as a web engine's window does.

#include <mutex>
#include <string>
#include <vector>

#include "platform/navigation_route.h"
#include "platform/platform.h"

namespace brisel::platform::headless {

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(std::shared_ptr<UiThread> ui, WindowConfig config, NavigationHandlers handlers);

  const std::string& label() const override { return config_.label; }
  std::string page_url() const override;

  // UI thread: the user follows a link on the page with the mouse button and keys of `facts`.
  void follow_link(const std::string& url, const NavigationFacts& facts);

  // Any thread: what happened to the window.
  std::vector<std::string> requested() const;  // the shell's own navigations, in order
  bool visible() const;
  bool minimized() const;
  int focus_count() const;

 protected:
  bool navigate_impl(const std::string& url) override;
  bool show_impl() override;
  bool hide_impl() override;
  bool focus_impl() override;
  bool minimize_impl() override;

 private:
  void load_if_allowed(const std::string& url, bool user_made);

  WindowConfig config_;
  NavigationHandlers handlers_;
  mutable std::mutex mutex_;
  std::string page_;
  std::vector<std::string> requested_;
  bool visible_;
  bool minimized_ = false;
  int focus_count_ = 0;
};

}  // namespace brisel::platform::headless
