#pragma once
// Timestamps of the program's milestones (start-up, a released page coming back), for finding
// where the time goes. With BRISEL_TRACE set (to anything) each milestone writes one line to
// standard error:
//   brisel-trace <CLOCK_MONOTONIC seconds> <event>
// The clock is the one a parent process reads as its monotonic time, so a launcher can line the
// events up with its own. Unset, a milestone costs one test of a flag read once.

#include <string_view>

namespace brisel {

inline constexpr char kTraceVariable[] = "BRISEL_TRACE";

// True when BRISEL_TRACE is set; read once, on the first call.
bool tracing();

// One line for `event` when tracing; nothing otherwise. Any thread.
void trace_event(std::string_view event);

}  // namespace brisel
