// The queue behind posting work to the UI thread: order, one wake-up at a time, and the end of
// the loop, after which work is refused and queued work is destroyed without running.

#include "platform/post_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace brisel::platform {
namespace {

TEST(PostQueue, RunsWorkInOrderOnDrainWithOneWakeUpOutstanding) {
  PostQueue queue;
  int wakes = 0;
  queue.set_wake([&] { ++wakes; });
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(queue.post([&ran, i] { ran.push_back(i); }));
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(ran.empty());
  queue.drain();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  // After a drain the next post wakes the loop again.
  EXPECT_TRUE(queue.post([] {}));
  EXPECT_EQ(wakes, 2);
}

TEST(PostQueue, WorkPostedWhileDrainingWaitsForTheNextWakeUp) {
  PostQueue queue;
  int wakes = 0;
  queue.set_wake([&] { ++wakes; });
  bool inner_ran = false;
  queue.post([&] { queue.post([&] { inner_ran = true; }); });
  queue.drain();
  EXPECT_FALSE(inner_ran);
  EXPECT_EQ(wakes, 2);
  queue.drain();
  EXPECT_TRUE(inner_ran);
}

TEST(PostQueue, CloseDestroysQueuedWorkWithoutRunningAndRefusesMore) {
  PostQueue queue;
  bool ran = false;
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  queue.post([&ran, alive = std::move(alive)] { ran = true; });
  queue.close();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());  // destroyed, not leaked
  EXPECT_FALSE(queue.post([&] { ran = true; }));
  queue.drain();
  EXPECT_FALSE(ran);
}

// A destructor that posts (as a waiting caller's guard may) is refused, not deadlocked.
TEST(PostQueue, WorkWhoseDestructorPostsIsDroppedCleanly) {
  PostQueue queue;
  struct PostsOnDestroy {
    PostQueue* queue;
    bool* refused;
    ~PostsOnDestroy() {
      *refused = !queue->post([] {});
    }
  };
  bool refused = false;
  auto guard = std::make_shared<PostsOnDestroy>(PostsOnDestroy{&queue, &refused});
  queue.post([guard = std::move(guard)] {});
  queue.close();
  EXPECT_TRUE(refused);
}

TEST(PostQueue, ManyThreadsPostEverythingRunsOnce) {
  PostQueue queue;
  std::atomic<int> wakes{0};
  queue.set_wake([&] { ++wakes; });
  std::atomic<int> count{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) queue.post([&] { ++count; });
    });
  }
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    while (!stop) queue.drain();
    queue.drain();
  });
  for (auto& poster : posters) poster.join();
  stop = true;
  ui.join();
  EXPECT_EQ(count, 4000);
}

}  // namespace
}  // namespace brisel::platform
