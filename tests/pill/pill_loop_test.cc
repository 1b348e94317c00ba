// The pill thread's cadence: a poll at once, then one per interval; a poll-now request adds one
// poll at once; the stop ends the loop in the middle of its wait.
#include "pill/pill_loop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace brisel::pill {
namespace {

using namespace std::chrono_literals;

// Counts polls and lets the test wait for a given count.
class PollCounter {
 public:
  void poll() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  bool reaches(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(PollCadence, PollsAtOnceThenOnRequestAndEndsOnTheStop) {
  std::stop_source stop;
  WakeSignal poll_now;
  PollCounter polls;
  auto loop = std::async(std::launch::async, [&] {
    run_poll_cadence(stop.get_token(), poll_now, 1h, [&] { polls.poll(); });
  });
  ASSERT_TRUE(polls.reaches(1));  // at once, not after the hour
  poll_now.notify();
  ASSERT_TRUE(polls.reaches(2));
  poll_now.notify();
  ASSERT_TRUE(polls.reaches(3));
  stop.request_stop();
  ASSERT_EQ(loop.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(polls.count(), 3);
}

TEST(PollCadence, ARequestBeforeTheFirstPollAddsNone) {
  std::stop_source stop;
  WakeSignal poll_now;
  poll_now.notify();
  PollCounter polls;
  bool pending_during_first_poll = true;
  auto loop = std::async(std::launch::async, [&] {
    run_poll_cadence(stop.get_token(), poll_now, 1h, [&] {
      // Were the early request still pending here, a second poll would follow at once.
      if (polls.count() == 0) {
        pending_during_first_poll =
            poll_now.wait_until(std::stop_token{}, std::chrono::steady_clock::now());
      }
      polls.poll();
    });
  });
  ASSERT_TRUE(polls.reaches(1));
  stop.request_stop();
  ASSERT_EQ(loop.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(pending_during_first_poll);
  EXPECT_EQ(polls.count(), 1);
}

TEST(PollCadence, KeepsPollingEveryInterval) {
  std::stop_source stop;
  WakeSignal poll_now;
  PollCounter polls;
  auto loop = std::async(std::launch::async, [&] {
    run_poll_cadence(stop.get_token(), poll_now, 5ms, [&] { polls.poll(); });
  });
  EXPECT_TRUE(polls.reaches(5));
  stop.request_stop();
  ASSERT_EQ(loop.wait_for(60s), std::future_status::ready);
}

TEST(PollCadence, AStopBeforeTheStartPollsNothing) {
  std::stop_source stop;
  stop.request_stop();
  WakeSignal poll_now;
  int polls = 0;
  run_poll_cadence(stop.get_token(), poll_now, 1h, [&] { ++polls; });
  EXPECT_EQ(polls, 0);
}

}  // namespace
}  // namespace brisel::pill
