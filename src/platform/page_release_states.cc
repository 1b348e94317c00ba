#include "platform/page_release_states.h"

#include "base/trace_events.h"
#include "platform/window_pictures.h"

namespace brisel::platform {

void PageReleaseStates::hidden() {
  visible_ = false;
  if (state_ == State::live) arm_delay();
}

void PageReleaseStates::shown() {
  visible_ = true;
  disarm_delay();
  switch (state_) {
    case State::live:
    case State::returning:
    case State::crashed:
      return;
    case State::picturing:
      // Shown before the picture came: the page is still running, so it simply stays.
      effects_.cancel_picture();
      state_ = State::live;
      return;
    case State::released:
      break;
  }
  state_ = State::returning;
  reload_finished_ = false;
  reveal_next_ = false;
  picture_drawn_ = false;
  effects_.cover_view();
  // The load starts the web process, which can keep the UI thread a while: the picture's first
  // frame goes out before it (at the latest after kReloadWaitBound).
  start(Timer::load, kReloadWaitBound);
}

bool PageReleaseStates::take_navigation(const std::string& url) {
  switch (state_) {
    case State::released:
      url_ = url;
      return true;
    case State::picturing:
      // A new page while the picture is under way: it loads, and the delay starts again.
      effects_.cancel_picture();
      state_ = State::live;
      if (!visible_) arm_delay();
      return false;
    case State::live:
    case State::returning:
    case State::crashed:
      return false;
  }
  return false;
}

std::optional<std::string> PageReleaseStates::released_url() const {
  if (state_ == State::released || state_ == State::returning) return url_;
  return std::nullopt;
}

void PageReleaseStates::timer_fired(Timer timer) {
  pending(timer) = false;
  switch (timer) {
    case Timer::delay:
      if (!visible_ && state_ == State::live) take_picture();
      return;
    case Timer::reveal:
      if (state_ == State::returning) reveal();
      return;
    case Timer::load:
      if (state_ == State::returning) effects_.load(url_);
      return;
  }
}

void PageReleaseStates::take_picture() {
  if (effects_.view_url().empty()) return;  // nothing loaded: nothing to bring back
  state_ = State::picturing;
  effects_.take_picture();
}

bool PageReleaseStates::picture_taken(bool has_picture) {
  if (state_ != State::picturing) return false;  // shown or navigated meanwhile
  if (!has_picture) {
    // Without a picture the window would come back blank: the page stays, and is tried again
    // after another delay.
    state_ = State::live;
    arm_delay();
    return false;
  }
  url_ = effects_.view_url();
  state_ = State::released;
  release_requested_ = true;
  effects_.end_page_process();
  return true;
}

void PageReleaseStates::page_process_ended(bool ended_by_program) {
  const PageEnd end = classify_page_end(ended_by_program, release_requested_);
  release_requested_ = false;
  if (end == PageEnd::released) {
    // Quiet: the page comes back on show.
    effects_.page_released();
    return;
  }
  // A crash: the page is not ours to bring back. If it crashed while coming back, the picture
  // gives way to whatever the engine shows for a crash.
  if (state_ == State::returning) reveal();
  if (state_ == State::picturing) effects_.cancel_picture();
  disarm_delay();
  state_ = State::crashed;
}

void PageReleaseStates::load_started() {
  if (state_ != State::crashed) return;
  // A new page runs in a new web process: it is released as usual again.
  state_ = State::live;
  if (!visible_) arm_delay();
}

void PageReleaseStates::load_finished() {
  if (state_ != State::returning) return;
  reload_finished_ = true;
  effects_.redraw_view();
  if (!reveal_pending_) start(Timer::reveal, kPictureRemovalBound);
}

void PageReleaseStates::load_failed() {
  // The engine shows its own page for a load that failed; the picture must not hide it.
  if (state_ == State::returning) reveal();
}

void PageReleaseStates::view_drawn() {
  if (state_ != State::returning || !reload_finished_ || reveal_next_) return;
  // The picture goes from the next frame on, which then shows the page drawn beneath it.
  reveal_next_ = true;
  start(Timer::reveal, std::chrono::milliseconds(0));
}

void PageReleaseStates::picture_drawn() {
  if (!load_pending_ || picture_drawn_) return;
  // Drawn: the load goes once this frame has been handed to the display.
  picture_drawn_ = true;
  trace_event("released page: picture shown");
  start(Timer::load, std::chrono::milliseconds(0));
}

void PageReleaseStates::reveal() {
  trace_event("released page: page shown again");
  state_ = State::live;
  reload_finished_ = false;
  reveal_next_ = false;
  cancel(Timer::reveal);
  effects_.uncover_view();
  if (!visible_) arm_delay();
}

void PageReleaseStates::arm_delay() {
  if (delay_.count() <= 0 || delay_pending_) return;
  start(Timer::delay, delay_);
}

void PageReleaseStates::disarm_delay() {
  cancel(Timer::delay);
}

void PageReleaseStates::start(Timer timer, std::chrono::milliseconds after) {
  pending(timer) = true;
  effects_.start_timer(timer, after);
}

void PageReleaseStates::cancel(Timer timer) {
  if (!pending(timer)) return;
  pending(timer) = false;
  effects_.cancel_timer(timer);
}

bool& PageReleaseStates::pending(Timer timer) {
  switch (timer) {
    case Timer::delay:
      return delay_pending_;
    case Timer::reveal:
      return reveal_pending_;
    case Timer::load:
      break;
  }
  return load_pending_;
}

}  // namespace brisel::platform
