#pragma once
// The minimum rate of a transfer, counted over a whole sliding window: a server that sends short
// bursts between long pauses cannot keep a transfer alive while its average stays below the
// floor (a check that looks only at the last few seconds is reset by every burst).

#include <chrono>
#include <cstdint>
#include <vector>

namespace brisel::update {

class RateFloor {
 public:
  // Fewer than `bytes_per_second` * `window_seconds` bytes over any window of `window_seconds`
  // whole seconds is too slow. A zero rate or window never is.
  RateFloor(std::uint64_t bytes_per_second, std::uint32_t window_seconds);

  // Records that `received` bytes in total have arrived `elapsed` after the transfer began
  // (a total below an earlier one counts as nothing new). False once the window that ends now
  // held fewer bytes than the floor.
  bool record(std::chrono::steady_clock::duration elapsed, std::uint64_t received);

 private:
  std::uint64_t floor_bytes_ = 0;  // per window
  std::int64_t window_ = 0;        // seconds
  // The total received at the last record of each of the latest window + 2 whole seconds.
  std::vector<std::uint64_t> at_second_;
  std::int64_t last_second_ = 0;
};

}  // namespace brisel::update
