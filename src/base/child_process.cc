#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <thread>
#include <vector>

#include "base/spawn_platform.h"
#include "base/unique_fd.h"

namespace brisel {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::optional<Pipe> make_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::nullopt;
  Pipe pipe{above_standard_descriptors(UniqueFd(ends[0])),
            above_standard_descriptors(UniqueFd(ends[1]))};
  if (!pipe.read_end || !pipe.write_end) return std::nullopt;
  return pipe;
}

// posix_spawn's C objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ready() const { return ok_ && attr_ok_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool ok_ = false;
  bool attr_ok_ = false;
};

// The inherited environment with the additions in place of any variable of the same name.
std::vector<std::string> child_environment(const ChildCommand& command) {
  std::vector<std::string> entries;
  for (char** entry = spawn_platform::current_environment(); entry != nullptr && *entry != nullptr;
       ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(command.env.begin(), command.env.end(),
                                      [&](const auto& addition) { return addition.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : command.env) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the command. `capture_output` / `capture_error` are the pipe ends that streams in
// capture mode go to (-1 when there is none).
std::optional<pid_t> start_process(const ChildCommand& command, int capture_output,
                                   int capture_error) {
  SpawnSetup setup;
  if (!setup.ready()) return std::nullopt;

  const std::array<const StreamSetup*, 3> streams{&command.input, &command.output, &command.error};
  const std::array<int, 3> capture_ends{-1, capture_output, capture_error};
  std::vector<int> passed_through;
  for (int target = 0; target < 3; ++target) {
    const StreamSetup& stream = *streams[static_cast<std::size_t>(target)];
    int error = 0;
    switch (stream.mode) {
      case StreamMode::inherit:
        passed_through.push_back(target);
        break;
      case StreamMode::null_device:
        error = posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null",
                                                 target == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case StreamMode::capture: {
        const int end = capture_ends[static_cast<std::size_t>(target)];
        error = end < 0 ? EINVAL : posix_spawn_file_actions_adddup2(setup.actions(), end, target);
        break;
      }
      case StreamMode::descriptor:
        error = stream.fd < 0
                    ? EBADF
                    : posix_spawn_file_actions_adddup2(setup.actions(), stream.fd, target);
        break;
    }
    if (error != 0) return std::nullopt;
  }

  // The child starts with an empty signal mask and default SIGPIPE handling, whatever this
  // process blocks or ignores.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spawn_platform::keep_only_standard_descriptors(setup.actions(), &flags, passed_through) !=
      0) {
    return std::nullopt;
  }
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (posix_spawnattr_setsigmask(setup.attr(), &empty_mask) != 0 ||
      posix_spawnattr_setsigdefault(setup.attr(), &defaults) != 0 ||
      posix_spawnattr_setflags(setup.attr(), flags) != 0) {
    return std::nullopt;
  }

  std::vector<std::string> argument_texts;
  argument_texts.reserve(command.args.size() + 1);
  argument_texts.push_back(command.program.string());
  argument_texts.insert(argument_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> environment_texts = child_environment(command);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment_texts);

  pid_t pid = -1;
  // A bare program name is looked up on PATH, as a shell would; a path is used as it is.
  if (posix_spawnp(&pid, command.program.c_str(), setup.actions(), setup.attr(), argv.data(),
                   envp.data()) != 0) {
    return std::nullopt;
  }
  return pid;
}

// SIGKILL, then collect the child so that no zombie is left.
int kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads the open pipes until all have closed or the deadline passes. Keeps at most
// kMaxCapturedOutput bytes of `output_fd` and kMaxCapturedError bytes of `error_fd`; the rest is
// read and dropped. Returns false when the deadline passed first, or `wake_fd` (when not -1)
// became readable.
bool drain_pipes(UniqueFd& output_fd, UniqueFd& error_fd, std::string& output, std::string& error,
                 Clock::time_point deadline, int wake_fd) {
  std::vector<char> chunk(64 * 1024);
  while (output_fd || error_fd) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    const auto wait_ms = std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    std::array<pollfd, 3> entries{};
    std::array<UniqueFd*, 2> owners{};
    nfds_t count = 0;
    for (UniqueFd* fd : {&output_fd, &error_fd}) {
      if (!*fd) continue;
      entries[count] = pollfd{fd->get(), POLLIN, 0};
      owners[count] = fd;
      ++count;
    }
    const nfds_t pipes = count;
    if (wake_fd >= 0) entries[count++] = pollfd{wake_fd, POLLIN, 0};
    const int ready =
        ::poll(entries.data(), count, static_cast<int>(std::min<long long>(wait_ms, 60'000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && pipes < count && entries[pipes].revents != 0) return false;
    for (nfds_t i = 0; ready > 0 && i < pipes; ++i) {
      if (entries[i].revents == 0) continue;
      const ssize_t got = ::read(entries[i].fd, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        owners[i]->reset();
        continue;
      }
      std::string& kept = owners[i] == &output_fd ? output : error;
      const std::size_t limit = owners[i] == &output_fd ? kMaxCapturedOutput : kMaxCapturedError;
      if (kept.size() < limit)
        kept.append(chunk.data(), std::min(static_cast<std::size_t>(got), limit - kept.size()));
    }
  }
  return true;
}

// Waits for the child's exit until the deadline or a stop, without blocking past either by more
// than one short pause.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline, const std::stop_token& stop) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;  // not our child any more: nothing left to collect
    const Clock::time_point now = Clock::now();
    if (now >= deadline || stop.stop_requested()) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

UniqueFd above_standard_descriptors(UniqueFd fd) {
  if (!fd || fd.get() > 2) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

std::optional<ChildHandle> spawn_command(const ChildCommand& command) {
  const std::optional<pid_t> pid = start_process(command, -1, -1);
  if (!pid) return std::nullopt;
  return ChildHandle{*pid};
}

std::optional<CompletedCommand> run_command(const ChildCommand& command,
                                            std::chrono::milliseconds limit,
                                            const std::stop_token& stop) {
  const Clock::time_point deadline = Clock::now() + limit;
  std::optional<Pipe> output_pipe;
  std::optional<Pipe> error_pipe;
  if (command.output.mode == StreamMode::capture && !(output_pipe = make_pipe()))
    return std::nullopt;
  if (command.error.mode == StreamMode::capture && !(error_pipe = make_pipe())) return std::nullopt;
  // A stop request writes to this pipe, which ends the wait for output at once.
  std::optional<Pipe> wake_pipe;
  if (stop.stop_possible() && !(wake_pipe = make_pipe())) return std::nullopt;

  const std::optional<pid_t> pid =
      start_process(command, output_pipe ? output_pipe->write_end.get() : -1,
                    error_pipe ? error_pipe->write_end.get() : -1);
  if (!pid) return std::nullopt;

  // Only the child may hold the write ends now, so end of file means the child (and anything it
  // handed them to) closed them.
  UniqueFd output_fd;
  UniqueFd error_fd;
  if (output_pipe) {
    output_pipe->write_end.reset();
    output_fd = std::move(output_pipe->read_end);
  }
  if (error_pipe) {
    error_pipe->write_end.reset();
    error_fd = std::move(error_pipe->read_end);
  }

  // Declared after the wake pipe, so the callback is gone before the pipe closes.
  const int wake_write = wake_pipe ? wake_pipe->write_end.get() : -1;
  const std::stop_callback wake_on_stop(stop, [wake_write] {
    const char byte = 0;
    (void)!::write(wake_write, &byte, 1);
  });

  CompletedCommand completed;
  if (drain_pipes(output_fd, error_fd, completed.output, completed.error, deadline,
                  wake_pipe ? wake_pipe->read_end.get() : -1)) {
    if (const std::optional<int> status = wait_until(*pid, deadline, stop)) {
      completed.wait_status = *status;
      return completed;
    }
  }
  completed.stopped = stop.stop_requested();
  completed.timed_out = !completed.stopped;
  completed.wait_status = kill_and_reap(*pid);
  return completed;
}

}  // namespace brisel
