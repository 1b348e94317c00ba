#include <csignal>

#include "base/trace_events.h"
#include "shell/lifecycle.h"

int main(int argc, char** argv) {
  brisel::trace_event("process start");
  // A write to a closed socket or pipe returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return brisel::shell::run(argc, argv);
}
