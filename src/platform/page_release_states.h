#pragma once
// The decisions of releasing a hidden window's page, toolkit-free: when to take a picture and
// end the engine process of a page nobody sees, what an end of that process was, and how the
// page comes back on show. A backend feeds it the engine's events and carries out what it asks
// for through PageReleaseEffects; both run on the UI thread.
//
// A hidden window's page keeps its web process running (about half the program's memory, and
// most of its idle CPU while the page refreshes itself). Once the window has been hidden for the
// configured delay, a picture of the page is taken and its web process ended. The network
// process stays, and with it the page's cookies: the sign-in survives. On the next show the
// picture covers the view at once while the same address loads again, and it goes once the
// reloaded page has drawn. A web process that ends any other way is a crash, and is left to the
// engine's own handling.

#include <chrono>
#include <optional>
#include <string>

namespace brisel::platform {

// The reload of a page brought back waits for its picture's first frame, but not longer than this.
inline constexpr std::chrono::milliseconds kReloadWaitBound{500};

// What a web process's end was: the release only when the engine says the program ended it and
// the release had asked for that.
enum class PageEnd { released, crashed };
constexpr PageEnd classify_page_end(bool ended_by_program, bool release_requested) {
  return ended_by_program && release_requested ? PageEnd::released : PageEnd::crashed;
}

// What the states ask the backend to do. Each timer is one pending call at most: starting it
// again replaces the pending one; a zero delay means once the loop is idle (after the frame being
// drawn has gone out). A fired timer is told through PageReleaseStates::timer_fired.
class PageReleaseEffects {
 public:
  enum class Timer { delay, reveal, load };

  virtual ~PageReleaseEffects() = default;
  virtual void start_timer(Timer timer, std::chrono::milliseconds after) = 0;
  virtual void cancel_timer(Timer timer) = 0;
  // The address the view shows now; empty when it has loaded nothing.
  virtual std::string view_url() const = 0;
  // Takes a picture of the page; the answer comes through picture_taken.
  virtual void take_picture() = 0;
  virtual void cancel_picture() = 0;
  virtual void end_page_process() = 0;
  // Puts the kept picture over the view / takes it away and forgets it.
  virtual void cover_view() = 0;
  virtual void uncover_view() = 0;
  virtual void load(const std::string& url) = 0;
  virtual void redraw_view() = 0;
  // The release is done: what the page held can go back to the system.
  virtual void page_released() = 0;
};

class PageReleaseStates {
 public:
  // Zero `delay`: never released.
  PageReleaseStates(PageReleaseEffects& effects, std::chrono::milliseconds delay)
      : effects_(effects), delay_(delay) {}

  // The window was hidden / is about to be shown.
  void hidden();
  void shown();

  // While the page is released, a navigation only changes the address loaded on the next show.
  // True when it was taken that way; false: load it as usual.
  bool take_navigation(const std::string& url);

  // The address of the released page, while it is released or coming back.
  std::optional<std::string> released_url() const;

  // The engine's answers and events.
  void timer_fired(PageReleaseEffects::Timer timer);
  // True when the picture is to be kept: the page is being released with it.
  bool picture_taken(bool has_picture);
  void page_process_ended(bool ended_by_program);
  void load_started();
  void load_finished();
  void load_failed();
  void view_drawn();
  void picture_drawn();

 private:
  // crashed: the page's web process ended on its own; the engine's handling of that stands, and
  // nothing is released or brought back until a page loads again.
  enum class State { live, picturing, released, returning, crashed };
  using Timer = PageReleaseEffects::Timer;

  void arm_delay();
  void disarm_delay();
  void take_picture();
  void reveal();
  void start(Timer timer, std::chrono::milliseconds after);
  void cancel(Timer timer);
  bool& pending(Timer timer);

  PageReleaseEffects& effects_;
  std::chrono::milliseconds delay_;
  State state_ = State::live;
  bool visible_ = true;
  bool release_requested_ = false;  // our own request to end the web process is under way
  bool reload_finished_ = false;    // the reloaded page has finished loading; reveal on its draw
  bool reveal_next_ = false;        // it has drawn: the picture goes on the next turn of the loop
  bool picture_drawn_ = false;      // since the last show
  bool delay_pending_ = false;
  bool reveal_pending_ = false;
  bool load_pending_ = false;  // the reload, waiting for the picture's first frame
  std::string url_;            // the page's address while released or returning
};

}  // namespace brisel::platform
