// The owner of the background threads: one stop signal for all, a bounded join, no start after
// the stop.
#include "base/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/stop_wait.h"

namespace brisel {
namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, TheStopEndsEveryWaitingThreadAndTheJoinCollectsThem) {
  ThreadGroup group;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.start([&ended](std::stop_token stop) {
      if (!sleep_unless_stopped(stop, 1h)) ++ended;
    }));
  }
  EXPECT_FALSE(group.join_for(10ms));  // all three still wait
  group.request_stop();
  EXPECT_TRUE(group.join_for(60s));
  EXPECT_EQ(ended.load(), 3);
  EXPECT_FALSE(group.start([](std::stop_token) {}));  // nothing starts after the stop
}

TEST(ThreadGroup, TheJoinIsBoundedByAThreadThatIgnoresTheStop) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  {
    ThreadGroup group;
    ASSERT_TRUE(group.start([released, &finished](std::stop_token) {
      released.wait();  // a blocking call that the stop signal cannot reach
      finished = true;
    }));
    ASSERT_TRUE(group.start([](std::stop_token stop) { (void)sleep_unless_stopped(stop, 1h); }));
    group.request_stop();
    EXPECT_FALSE(group.join_for(50ms));  // returns at the bound; the responsive thread is joined
    EXPECT_FALSE(finished.load());
    release.set_value();
    EXPECT_TRUE(group.join_for(60s));
  }  // the destructor found nothing left
  EXPECT_TRUE(finished.load());
}

TEST(ThreadGroup, ThreadsThatEndedAreJoinedOnTheNextStart) {
  ThreadGroup group;
  for (int i = 0; i < 50; ++i) {
    std::promise<void> done;
    auto ended = done.get_future();
    ASSERT_TRUE(group.start([&done](std::stop_token) { done.set_value(); }));
    ended.wait();
  }
  EXPECT_TRUE(group.join_for(60s));
}

TEST(ThreadGroup, TheDestructorStopsAndJoins) {
  std::atomic<bool> stopped{false};
  {
    ThreadGroup group;
    ASSERT_TRUE(group.start(
        [&stopped](std::stop_token stop) { stopped = !sleep_unless_stopped(stop, 1h); }));
  }
  EXPECT_TRUE(stopped.load());
}

}  // namespace
}  // namespace brisel
