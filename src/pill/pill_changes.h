#pragma once
// The transitions of the agent's state worth telling the user about, read from successive polls.
// Pure: one poll's report in, the changes since the previous poll out.

#include <optional>
#include <string>
#include <vector>

#include "pill/pill_report.h"

namespace brisel::pill {

enum class PillChange {
  stopped_answering,
  answering_again,
  problem_appeared,  // `problem` holds its text
  problem_cleared,
  kill_switch_engaged,
  rearmed,
  agent_exited,           // the daemon this process started has ended; `problem` says how
  restart_needed,         // the installed files changed (told once)
  removed,                // the program was removed from the computer (told once)
  port_taken,             // another user's program holds the agent's port; `problem` says whose
  rearm_not_carried_out,  // a re-arm that was not confirmed in time was refused once it arrived
  agent_hung,             // the daemon this process started still runs but does not answer
};

struct PillEvent {
  // Implicit by design: the changes are listed as `{change, text}`.
  // NOLINTNEXTLINE(google-explicit-constructor)
  PillEvent(PillChange what, std::string text = {}, std::string held_by = {})
      : change(what), problem(std::move(text)), port_held_by(std::move(held_by)) {}
  PillChange change;
  std::string problem;  // problem_appeared, and answering_again when it came back with one
  // agent_exited: what holds the agent's port now, when something does ("another program of
  // yours"); starting the agent again cannot work until it is gone.
  std::string port_held_by;
};

// Coalesces polls into transitions: one event per transition, none while the state is steady,
// none for the first poll (the state at start-up). A kill-switch change is one event, also when
// the agent's problem text changes with it. A problem whose text changes (a growing heartbeat age)
// is the same problem. While the agent does not answer, only its coming back is reported. The end
// of the daemon this process started is told in place of its silence, also at the first poll, and
// its coming back then counts as answering again even if it never answered before. Another
// user's program on the port is told once, in place of the silence or the end it explains, until
// the agent answers again.
class PillChanges {
 public:
  std::vector<PillEvent> next(const PillReport& report);
  // The start sequence ran again: the next end of the daemon is a new one to tell.
  void agent_restarted() { exited_ = false; }

 private:
  bool seen_ = false;
  bool answered_ = false;
  std::optional<std::string> problem_;
  std::optional<bool> kill_switch_;
  bool exited_ = false;
  bool restart_told_ = false;
  bool taken_told_ = false;
  bool hung_told_ = false;
};

}  // namespace brisel::pill
