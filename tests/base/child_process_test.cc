#include "base/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>

#include "scoped_env.h"

namespace brisel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ChildCommand shell(std::string script) {
  ChildCommand command;
  command.program = "/bin/sh";
  command.args = {"-c", std::move(script)};
  return command;
}

// The descriptor numbers open in process `pid`.
std::set<int> open_descriptors(pid_t pid) {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

TEST(RunCommand, DrainsSeveralMebibytesOnBothStreamsWithoutBlocking) {
  // A child that filled a pipe nobody read would block for ever and be killed at the limit.
  ChildCommand command =
      shell("head -c 8388608 /dev/zero | tr '\\0' a; head -c 8388608 /dev/zero >&2; echo end");
  command.output.mode = StreamMode::capture;
  command.error.mode = StreamMode::capture;
  const std::optional<CompletedCommand> done = run_command(command, 120s);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->timed_out);
  ASSERT_TRUE(WIFEXITED(done->wait_status));
  EXPECT_EQ(WEXITSTATUS(done->wait_status), 0);
  EXPECT_EQ(done->output, std::string(kMaxCapturedOutput, 'a'));
}

TEST(RunCommand, KillsAndReapsACommandThatNeverEnds) {
  ChildCommand command = shell("echo $$; exec sleep 1000");
  command.output.mode = StreamMode::capture;
  const std::optional<CompletedCommand> done = run_command(command, 300ms);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->timed_out);
  ASSERT_TRUE(WIFSIGNALED(done->wait_status));
  EXPECT_EQ(WTERMSIG(done->wait_status), SIGKILL);
  // Reaped: not even a zombie is left under that process id.
  const pid_t pid = std::stoi(done->output);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A stop request ends the run at once, whether the output is being read or only the exit is
// waited for, and also when it came before the call: the command is killed and reaped. The limit
// is far beyond the test's own time limit, so only the stop can end these runs.
TEST(RunCommand, AStopKillsAndReapsTheCommandAtOnce) {
  struct Case {
    const char* name;
    StreamMode output;
    bool stopped_before;
  };
  for (const Case& c : {Case{"reading the output", StreamMode::capture, false},
                        Case{"waiting for the exit", StreamMode::null_device, false},
                        Case{"stopped before the call", StreamMode::capture, true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    const fs::path pid_file = temp.path() / "pid";
    ChildCommand command = shell("echo $$ > '" + pid_file.string() + "'; exec sleep 1000");
    command.output.mode = c.output;
    std::stop_source stop;
    if (c.stopped_before) stop.request_stop();
    std::thread stopper([&] {
      // Once the command runs (it has written its process id), or after ~20 s, ask for the stop.
      for (int i = 0; i < 2000 && !c.stopped_before && testing::read_file(pid_file).empty(); ++i)
        std::this_thread::sleep_for(10ms);
      stop.request_stop();
    });
    const std::optional<CompletedCommand> done = run_command(command, 600s, stop.get_token());
    stopper.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->stopped);
    EXPECT_FALSE(done->timed_out);
    ASSERT_TRUE(WIFSIGNALED(done->wait_status));
    EXPECT_EQ(WTERMSIG(done->wait_status), SIGKILL);
    if (const std::string pid = testing::read_file(pid_file); !pid.empty()) {
      EXPECT_EQ(::kill(std::stoi(pid), 0), -1);  // reaped: not even a zombie is left
      EXPECT_EQ(errno, ESRCH);
    }
  }
}

TEST(RunCommand, ReturnsByTheLimitWhenADescendantKeepsTheOutputOpen) {
  ChildCommand command = shell("sleep 1000 & echo $!; echo printed");
  command.output.mode = StreamMode::capture;
  const std::optional<CompletedCommand> done = run_command(command, 500ms);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->timed_out);
  std::istringstream lines(done->output);
  pid_t descendant = 0;
  std::string printed;
  lines >> descendant >> printed;
  EXPECT_EQ(printed, "printed");
  ASSERT_GT(descendant, 0);
  ::kill(descendant, SIGKILL);
}

TEST(RunCommand, SetsTheStreamsAsAsked) {
  ChildCommand command = shell("readlink /proc/$$/fd/0; readlink /proc/$$/fd/2; echo to-error >&2");
  command.input.mode = StreamMode::null_device;
  command.output.mode = StreamMode::capture;
  command.error.mode = StreamMode::null_device;
  const std::optional<CompletedCommand> done = run_command(command, 30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->output, "/dev/null\n/dev/null\n");
}

TEST(RunCommand, InheritsTheEnvironmentWithAdditionsReplacingNames) {
  testing::ScopedEnv env;
  env.set("BRISEL_TEST_INHERITED", "kept");
  env.set("NIMBRA_ROOT", "from-parent");
  ChildCommand command =
      shell("env | grep -c '^NIMBRA_ROOT='; echo \"$NIMBRA_ROOT $BRISEL_TEST_INHERITED $EXTRA\"");
  command.env = {{"NIMBRA_ROOT", "/agent root"}, {"EXTRA", "x=y"}};
  command.output.mode = StreamMode::capture;
  const std::optional<CompletedCommand> done = run_command(command, 30s);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->output, "1\n/agent root kept x=y\n");
}

TEST(RunCommand, ChildStartsWithNoBlockedSignalsAndDefaultSigpipe) {
  // What this process blocks or ignores is not handed on to the agent.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  const auto old_sigpipe = ::signal(SIGPIPE, SIG_IGN);

  ChildCommand command;  // no shell in between: a shell may reset its signal mask itself
  command.program = "grep";
  command.args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"};
  command.output.mode = StreamMode::capture;
  const std::optional<CompletedCommand> done = run_command(command, 30s);

  ::signal(SIGPIPE, old_sigpipe);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(done);
  std::istringstream lines(done->output);
  std::string label;
  std::string mask;
  while (lines >> label >> mask) {
    SCOPED_TRACE(label);
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    if (label == "SigBlk:") {
      EXPECT_EQ(bits, 0u);
    } else {
      EXPECT_EQ(bits & (1ull << (SIGPIPE - 1)), 0u);
    }
  }
  EXPECT_NE(done->output.find("SigBlk:"), std::string::npos) << done->output;
}

TEST(RunCommand, ProgramThatCannotStartGivesNothing) {
  ChildCommand command;
  command.program = "/nonexistent/node";
  command.output.mode = StreamMode::capture;
  EXPECT_FALSE(run_command(command, 30s));
  EXPECT_FALSE(spawn_command(command));
}

TEST(SpawnCommand, ChildHoldsOnlyTheStandardDescriptors) {
  // Descriptors of this process that are not close-on-exec: none may reach the child.
  testing::TempDir temp;
  const int marker = ::open((temp.path() / "marker").c_str(), O_CREAT | O_WRONLY, 0600);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_GE(marker, 0);

  ChildCommand command;
  command.program = "/bin/sleep";
  command.args = {"1000"};
  const std::optional<ChildHandle> child = spawn_command(command);
  ASSERT_TRUE(child);
  // posix_spawn returns once the new program runs, but its dynamic loader may still hold the
  // library it is mapping for a moment: wait for that to settle. A leaked descriptor never goes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open_descriptors(child->pid) != std::set<int>{0, 1, 2} &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(open_descriptors(child->pid), (std::set<int>{0, 1, 2}));
  ::kill(child->pid, SIGKILL);
  ::waitpid(child->pid, nullptr, 0);
  ::close(marker);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(SpawnCommand, CaptureIsRefusedForACommandNotWaitedFor) {
  ChildCommand command;
  command.program = "/bin/true";
  command.output.mode = StreamMode::capture;
  EXPECT_FALSE(spawn_command(command));
}

}  // namespace
}  // namespace brisel
