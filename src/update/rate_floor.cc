#include "update/rate_floor.h"

#include <algorithm>

namespace brisel::update {

RateFloor::RateFloor(std::uint64_t bytes_per_second, std::uint32_t window_seconds)
    : floor_bytes_(bytes_per_second * window_seconds),
      window_(window_seconds),
      at_second_(static_cast<std::size_t>(window_seconds) + 2, 0) {}

bool RateFloor::record(std::chrono::steady_clock::duration elapsed, std::uint64_t received) {
  if (floor_bytes_ == 0) return true;
  const std::int64_t second = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (second < 0) return true;
  const auto slots = static_cast<std::int64_t>(at_second_.size());
  auto slot = [slots](std::int64_t s) { return static_cast<std::size_t>(s % slots); };
  // Seconds without a record carry the last total forward (curl reports at least once a second;
  // a gap only makes the window look fuller, never emptier).
  const std::uint64_t carried = at_second_[slot(last_second_)];
  for (std::int64_t s = std::max(last_second_ + 1, second - slots + 1); s < second; ++s)
    at_second_[slot(s)] = carried;
  if (second > last_second_) last_second_ = second;
  at_second_[slot(second)] = received;
  if (second < window_) return true;  // no full window yet
  // What arrived since the end of the second before the window: at least `window_` seconds ago.
  // The transfer began with nothing received.
  const std::uint64_t before =
      second - window_ - 1 >= 0 ? at_second_[slot(second - window_ - 1)] : 0;
  return received >= before && received - before >= floor_bytes_;
}

}  // namespace brisel::update
