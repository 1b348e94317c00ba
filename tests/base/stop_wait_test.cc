// The waits of the background threads: they end at the deadline, on a notification, or at once
// on the stop signal, also when the stop comes from another thread in the middle of a long wait.
#include "base/stop_wait.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace brisel {
namespace {

using namespace std::chrono_literals;

// Runs `wait` on its own thread, requests the stop once the thread is running, and returns the
// wait's result; fails when the wait does not end within a bound far beyond any scheduling delay.
template <typename Wait>
bool stopped_from_another_thread(Wait wait) {
  std::stop_source stop;
  std::promise<void> started;
  auto result = std::async(std::launch::async, [&] {
    started.set_value();
    return wait(stop.get_token());
  });
  started.get_future().wait();
  stop.request_stop();
  if (result.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the wait did not end on the stop";
    std::abort();  // the wait would hold the test for an hour
  }
  return result.get();
}

TEST(SleepUnlessStopped, SleepsTheWholeDurationWithoutAStop) {
  std::stop_source stop;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(sleep_unless_stopped(stop.get_token(), 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_TRUE(
      sleep_unless_stopped(std::stop_token{}, 1ms));  // a token without a source never stops
}

TEST(SleepUnlessStopped, EndsAtOnceWhenStopped) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(sleep_unless_stopped(stop.get_token(), 1h));
  EXPECT_FALSE(stopped_from_another_thread(
      [](std::stop_token token) { return sleep_unless_stopped(token, 1h); }));
}

TEST(WakeSignal, ANotificationEndsTheWaitAndIsConsumed) {
  WakeSignal signal;
  std::stop_source stop;
  signal.notify();  // before the wait: remembered
  signal.notify();  // and not counted twice
  EXPECT_TRUE(signal.wait_until(stop.get_token(), std::chrono::steady_clock::now() + 1h));
  EXPECT_FALSE(signal.wait_until(stop.get_token(), std::chrono::steady_clock::now() + 10ms));

  std::promise<void> waiting;
  auto woken = std::async(std::launch::async, [&] {
    waiting.set_value();
    return signal.wait_until(stop.get_token(), std::chrono::steady_clock::now() + 1h);
  });
  waiting.get_future().wait();
  signal.notify();
  ASSERT_EQ(woken.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(woken.get());
}

TEST(WakeSignal, TheStopEndsTheWaitWithoutANotification) {
  WakeSignal signal;
  EXPECT_FALSE(stopped_from_another_thread([&signal](std::stop_token token) {
    return signal.wait_until(token, std::chrono::steady_clock::now() + 1h);
  }));
  // A pending notification does not win over a stop.
  std::stop_source stop;
  stop.request_stop();
  signal.notify();
  EXPECT_FALSE(signal.wait_until(stop.get_token(), std::chrono::steady_clock::now() + 1h));
}

}  // namespace
}  // namespace brisel
