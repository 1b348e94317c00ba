#include "update/rate_floor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brisel::update {
namespace {

using std::chrono::milliseconds;

// Feeds records (milliseconds since the start, total bytes) to a floor of 4096 bytes/s over
// 30 s; returns the time of the first record found too slow, or -1.
long first_refusal(const std::vector<std::pair<long, std::uint64_t>>& records,
                   std::uint64_t rate = 4096, std::uint32_t window = 30) {
  RateFloor floor(rate, window);
  for (const auto& [at, total] : records) {
    if (!floor.record(milliseconds(at), total)) return at;
  }
  return -1;
}

// One record every `step` ms for `seconds` seconds; `bytes_at(ms)` is the total by then.
template <typename F>
std::vector<std::pair<long, std::uint64_t>> every(long step, long seconds, F bytes_at) {
  std::vector<std::pair<long, std::uint64_t>> records;
  for (long at = 0; at <= seconds * 1000; at += step) records.emplace_back(at, bytes_at(at));
  return records;
}

TEST(RateFloorTest, EndsWhenAnyFullWindowHeldLessThanTheFloor) {
  struct Case {
    const char* what;
    std::vector<std::pair<long, std::uint64_t>> records;
    long refused_at;  // ms, or -1
  };
  const Case cases[] = {
      {"nothing ever arrives", every(1000, 60, [](long) { return 0; }), 30000},
      {"steady at 5 KiB/s", every(250, 300, [](long ms) { return ms * 5; }), -1},
      {"steady at 3 KiB/s", every(250, 300, [](long ms) { return ms * 3; }), 30000},
      {"exactly the floor", every(1000, 300, [](long ms) { return ms * 4096 / 1000; }), -1},
      // 24 KiB every 25 s (about 1 KiB/s): each burst looks fast for a moment.
      {"bursts every 25 s", every(500, 300, [](long ms) { return (ms / 25000 + 1) * 24576; }),
       30000},
      // A fast start, then a stall: refused one window (within a second) after the data stopped.
      {"2 MiB then silence",
       every(1000, 120, [](long ms) { return ms < 2000 ? 1048576 : 2097152; }), 33000},
      // A pause of 20 s inside a healthy transfer is ridden out.
      {"a 20 s pause",
       every(1000, 120,
             [](long ms) {
               long active = ms < 40000 ? ms : ms < 60000 ? 40000 : ms - 20000;
               return active * 20;
             }),
       -1},
      // Records a few seconds apart (a busy machine) are judged by the bytes, not by the gaps.
      {"sparse records, fast", every(7000, 300, [](long ms) { return ms * 8; }), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(first_refusal(c.records), c.refused_at) << c.what;
}

TEST(RateFloorTest, AZeroRateOrWindowNeverEnds) {
  auto silent = every(1000, 100, [](long) { return 0; });
  EXPECT_EQ(first_refusal(silent, 0, 30), -1);
  EXPECT_EQ(first_refusal(silent, 4096, 0), -1);
}

}  // namespace
}  // namespace brisel::update
