#include "base/trace_events.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace brisel {

bool tracing() {
  static const bool on = std::getenv(kTraceVariable) != nullptr;
  return on;
}

void trace_event(std::string_view event) {
  if (!tracing()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // One write per line, so lines from several threads do not mix.
  std::fprintf(stderr, "brisel-trace %lld.%06ld %.*s\n", static_cast<long long>(now.tv_sec),
               now.tv_nsec / 1000, static_cast<int>(event.size()), event.data());
}

}  // namespace brisel
