// The process descriptor: readable once its process has ended, and not while it runs.
#include "base/process_handle.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brisel {
namespace {

// Whether `fd` polls readable within `wait_ms` (0: as it is now).
bool readable(int fd, int wait_ms) {
  pollfd entry{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, wait_ms);
  } while (ready < 0 && errno == EINTR);
  return ready == 1 && (entry.revents & POLLIN) != 0;
}

// A child that runs until the write end of a pipe closes, then exits with `status`.
struct WaitingChild {
  pid_t pid = -1;
  int release = -1;  // closing it lets the child end
};

WaitingChild start_waiting_child(int status) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[1]);
    char byte = 0;
    while (::read(pipe_fds[0], &byte, 1) > 0) {
    }
    ::_exit(status);
  }
  ::close(pipe_fds[0]);
  return {pid, pipe_fds[1]};
}

TEST(ProcessDescriptor, BecomesReadableWhenTheProcessEndsAndNotBefore) {
  const struct {
    const char* how;
    bool killed;
  } cases[] = {{"exits", false}, {"is killed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const WaitingChild child = start_waiting_child(7);
    ASSERT_GT(child.pid, 0);
    const UniqueFd descriptor = open_process_descriptor(child.pid);
    ASSERT_TRUE(descriptor) << "no process descriptor for a running child";
    EXPECT_FALSE(readable(descriptor.get(), 0)) << "readable while the child runs";

    if (c.killed) {
      ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
    }
    ::close(child.release);
    // A generous bound for a loaded machine; the child ends at once.
    EXPECT_TRUE(readable(descriptor.get(), 30'000)) << "not readable after the child ended";

    // Readable before it was collected, and the child is still this process's to collect.
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    }
  }
}

TEST(ProcessDescriptor, NoProcessNoDescriptor) {
  // Above the largest process id the kernel hands out (2^22).
  EXPECT_FALSE(open_process_descriptor(1 << 23));
  EXPECT_FALSE(open_process_descriptor(-1));
}

}  // namespace
}  // namespace brisel
