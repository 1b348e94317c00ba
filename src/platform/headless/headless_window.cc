/*
 * Models a window as a few fields guarded by a mutex. A followed link and the program's own
 * navigation both end in load_if_allowed, the one place that changes the page after construction.
 * Handlers are called with the mutex released, so they may query the window.
 */
#include "platform/headless/headless_window.h"

#include <utility>

namespace brisel::platform::headless {

// The start page is taken as shown without asking the handlers, and does not appear in
// requested().
HeadlessWindow::HeadlessWindow(std::shared_ptr<UiThread> ui, WindowConfig config,
                               NavigationHandlers handlers)
    : Window(std::move(ui)),
      config_(std::move(config)),
      handlers_(std::move(handlers)),
      page_(config_.start_url),
      visible_(config_.visible) {}

std::string HeadlessWindow::page_url() const {
  std::lock_guard lock(mutex_);
  return page_;
}

void HeadlessWindow::follow_link(const std::string& url, const NavigationFacts& facts) {
  if (route_navigation(facts) == NavigationRoute::new_window) {
    // No second window is ever made: the handler decides where the address goes.
    if (handlers_.new_window_requested) handlers_.new_window_requested(url, true);
    return;
  }
  load_if_allowed(url, true);
}

void HeadlessWindow::load_if_allowed(const std::string& url, bool user_made) {
  // Without a handler, navigation is refused and the page stays as it was.
  if (!handlers_.allow_navigation || !handlers_.allow_navigation(url, user_made)) return;
  std::lock_guard lock(mutex_);
  page_ = url;
}

bool HeadlessWindow::navigate_impl(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handlers decide, so refused addresses are listed too.
    requested_.push_back(url);
  }
  // The shell's own navigation is not a user's click; it passes the same handlers.
  load_if_allowed(url, false);
  // True even when the handler refused; page_url() tells whether the page changed.
  return true;
}

std::vector<std::string> HeadlessWindow::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool HeadlessWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

bool HeadlessWindow::minimized() const {
  std::lock_guard lock(mutex_);
  return minimized_;
}

int HeadlessWindow::focus_count() const {
  std::lock_guard lock(mutex_);
  return focus_count_;
}

bool HeadlessWindow::show_impl() {
  std::lock_guard lock(mutex_);
  visible_ = true;
  minimized_ = false;
  return true;
}

bool HeadlessWindow::hide_impl() {
  std::lock_guard lock(mutex_);
  visible_ = false;
  return true;
}

bool HeadlessWindow::focus_impl() {
  std::lock_guard lock(mutex_);
  // Focusing also shows and restores the window, as show_impl does, but only this call is counted.
  visible_ = true;
  minimized_ = false;
  ++focus_count_;
  return true;
}

bool HeadlessWindow::minimize_impl() {
  std::lock_guard lock(mutex_);
  // visible_ is left alone, so a shown window still counts as visible while minimized.
  minimized_ = true;
  return true;
}

}  // namespace brisel::platform::headless
