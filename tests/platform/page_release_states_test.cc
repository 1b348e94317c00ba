// The decisions of releasing a hidden window's page, against a record of what they ask for.
#include "platform/page_release_states.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/window_pictures.h"

namespace brisel::platform {
namespace {

using std::chrono::milliseconds;
using Timer = PageReleaseEffects::Timer;
constexpr milliseconds kDelay{300000};

const char* name(Timer timer) {
  switch (timer) {
    case Timer::delay:
      return "delay";
    case Timer::reveal:
      return "reveal";
    case Timer::load:
      break;
  }
  return "load";
}

// Records each request as a short line ("start delay 300000", "end process", ...).
class RecordedEffects final : public PageReleaseEffects {
 public:
  std::vector<std::string> log;
  std::string url = "http://127.0.0.1:8754/";

  std::vector<std::string> take() { return std::exchange(log, {}); }

  void start_timer(Timer timer, milliseconds after) override {
    log.push_back(std::string("start ") + name(timer) + " " + std::to_string(after.count()));
  }
  void cancel_timer(Timer timer) override { log.push_back(std::string("cancel ") + name(timer)); }
  std::string view_url() const override { return url; }
  void take_picture() override { log.push_back("take picture"); }
  void cancel_picture() override { log.push_back("cancel picture"); }
  void end_page_process() override { log.push_back("end process"); }
  void cover_view() override { log.push_back("cover"); }
  void uncover_view() override { log.push_back("uncover"); }
  void load(const std::string& address) override { log.push_back("load " + address); }
  void redraw_view() override { log.push_back("redraw"); }
  void page_released() override { log.push_back("released"); }
};

using Log = std::vector<std::string>;

// Hidden past the delay, pictured and ended: the state every return starts from.
void release(PageReleaseStates& states, RecordedEffects& effects) {
  states.hidden();
  states.timer_fired(Timer::delay);
  ASSERT_TRUE(states.picture_taken(true));
  states.page_process_ended(true);
  ASSERT_EQ(effects.take(), (Log{"start delay 300000", "take picture", "end process", "released"}));
}

TEST(PageReleaseStates, AHiddenPageIsReleasedAndComesBackAtItsAddressOnceItHasDrawn) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  release(states, effects);
  EXPECT_EQ(states.released_url(), "http://127.0.0.1:8754/");

  // Shown: the picture covers the view at once; the page loads after the picture's first frame.
  states.shown();
  EXPECT_EQ(effects.take(), (Log{"cover", "start load 500"}));
  states.picture_drawn();
  states.picture_drawn();  // later frames change nothing
  EXPECT_EQ(effects.take(), (Log{"start load 0"}));
  states.timer_fired(Timer::load);
  EXPECT_EQ(effects.take(), (Log{"load http://127.0.0.1:8754/"}));

  // Loaded: bounded by kPictureRemovalBound; the view's next frame takes the picture away on the
  // next turn of the loop.
  states.view_drawn();  // before the load finished: not the page's frame
  states.load_finished();
  EXPECT_EQ(effects.take(),
            (Log{"redraw", "start reveal " + std::to_string(kPictureRemovalBound.count())}));
  states.view_drawn();
  states.view_drawn();
  EXPECT_EQ(effects.take(), (Log{"start reveal 0"}));
  states.timer_fired(Timer::reveal);
  EXPECT_EQ(effects.take(), (Log{"uncover"}));
  EXPECT_EQ(states.released_url(), std::nullopt);
}

TEST(PageReleaseStates, ANavigationWhileReleasedOnlyChangesWhatLoadsOnShow) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  release(states, effects);
  EXPECT_TRUE(states.take_navigation("http://127.0.0.1:8754/orders"));
  EXPECT_TRUE(effects.take().empty());
  states.shown();
  states.timer_fired(Timer::load);  // the bound, with no frame of the picture yet
  EXPECT_EQ(effects.take(), (Log{"cover", "start load 500", "load http://127.0.0.1:8754/orders"}));
}

TEST(PageReleaseStates, AnEndTheReleaseDidNotAskForIsACrashAndNothingIsReleasedUntilANewLoad) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  states.hidden();
  states.page_process_ended(true);  // ended through the engine, not by the release
  EXPECT_EQ(effects.take(), (Log{"start delay 300000", "cancel delay"}));
  EXPECT_EQ(states.released_url(), std::nullopt);
  states.timer_fired(Timer::delay);
  EXPECT_TRUE(effects.take().empty());
  // A new page runs in a new process: released as usual again.
  states.load_started();
  EXPECT_EQ(effects.take(), (Log{"start delay 300000"}));
}

TEST(PageReleaseStates, ACrashWhileComingBackTakesThePictureAway) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  release(states, effects);
  states.shown();
  effects.take();
  states.page_process_ended(false);
  EXPECT_EQ(effects.take(), (Log{"uncover"}));
  states.timer_fired(Timer::load);  // the pending reload is no longer wanted
  EXPECT_TRUE(effects.take().empty());
}

TEST(PageReleaseStates, AFailedReloadShowsTheEnginesPageNotThePicture) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  release(states, effects);
  states.shown();
  states.timer_fired(Timer::load);
  effects.take();
  states.load_failed();
  EXPECT_EQ(effects.take(), (Log{"uncover"}));
}

TEST(PageReleaseStates, ShownOrNavigatedBeforeThePictureCameTheRunningPageStays) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  states.hidden();
  states.timer_fired(Timer::delay);
  states.shown();
  EXPECT_EQ(effects.take(), (Log{"start delay 300000", "take picture", "cancel picture"}));
  EXPECT_FALSE(states.picture_taken(true));  // late: not kept, nothing ended
  EXPECT_TRUE(effects.take().empty());

  states.hidden();
  states.timer_fired(Timer::delay);
  EXPECT_FALSE(states.take_navigation("http://127.0.0.1:8754/orders"));
  // The new page loads as usual and the delay starts again.
  EXPECT_EQ(effects.take(),
            (Log{"start delay 300000", "take picture", "cancel picture", "start delay 300000"}));
}

TEST(PageReleaseStates, WithoutAPictureThePageStaysAndIsTriedAgain) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  states.hidden();
  states.timer_fired(Timer::delay);
  EXPECT_FALSE(states.picture_taken(false));
  EXPECT_EQ(effects.take(), (Log{"start delay 300000", "take picture", "start delay 300000"}));
  EXPECT_EQ(states.released_url(), std::nullopt);
}

TEST(PageReleaseStates, NothingIsReleasedWithoutADelayOrWithoutAPage) {
  RecordedEffects effects;
  PageReleaseStates never(effects, milliseconds(0));
  never.hidden();
  EXPECT_TRUE(effects.take().empty());

  PageReleaseStates states(effects, kDelay);
  effects.url.clear();  // nothing loaded: nothing to bring back
  states.hidden();
  states.timer_fired(Timer::delay);
  EXPECT_EQ(effects.take(), (Log{"start delay 300000"}));
}

TEST(PageReleaseStates, ShowingCancelsTheDelayAndHidingTwiceArmsItOnce) {
  RecordedEffects effects;
  PageReleaseStates states(effects, kDelay);
  states.hidden();
  states.hidden();
  states.shown();
  states.shown();
  EXPECT_EQ(effects.take(), (Log{"start delay 300000", "cancel delay"}));
}

}  // namespace
}  // namespace brisel::platform
