#include <csignal>

#include "base/trace_events.h"
#include "shell/command_line.h"
#include "shell/lifecycle.h"

int main(int argc, char** argv) {
  brisel::trace_event("process start");
  // Options first: help, the version and a refusal never start the toolkit, so they never reach
  // a copy that already runs.
  if (auto code = brisel::shell::answer_command_line(argc, argv)) return *code;
  // A write to a closed socket or pipe returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return brisel::shell::run(argc, argv);
}
