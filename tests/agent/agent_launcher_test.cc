// The launcher with the real agent under the bundle's node, and with a stand-in runtime that
// records how it was called.

#include "agent/agent_launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "agent/script_check.h"
#include "loopback_server.h"
#include "probe/probe.h"
#include "scoped_env.h"

namespace brisel::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for node: appends one line per call (its arguments, NIMBRA_ROOT, NIMBRA_PARENT_PID
// and what its input is) to $BRISEL_TEST_RECORD; as the daemon it writes to output and error in
// turn, then keeps running.
constexpr const char* kRecordingRuntime = R"sh(#!/bin/sh
{
  printf 'call'
  for arg in "$@"; do printf ' [%s]' "$arg"; done
  printf ' root=%s parent=%s stdin=%s\n' "${NIMBRA_ROOT-unset}" "${NIMBRA_PARENT_PID-unset}" "$(readlink /proc/$$/fd/0)"
} >> "$BRISEL_TEST_RECORD"
if [ "$2" = start ]; then
  printf 'out %s\n' $$
  printf 'err %s\n' $$ >&2
  printf 'out again\n'
  exec sleep 1000
fi
exit 0
)sh";

// Polls `condition` up to ~20 s; the wait is bounded, never a fixed sleep.
bool eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("BRISEL_HOME", home().string());
    env_.set("NIMBRA_HOME", std::nullopt);
    env_.set("BRISEL_TEST_RECORD", record().string());
    fs::create_directories(temp_.path() / "agent");
    fs::copy_file(fs::path(BRISEL_TEST_AGENT_ROOT) / "nimbrad.mjs",
                  temp_.path() / "agent" / "nimbrad.mjs");
    testing::write_file(temp_.path() / "recording-node", kRecordingRuntime);
    fs::permissions(temp_.path() / "recording-node", fs::perms::owner_all);
  }

  void TearDown() override {
    for (Daemon* daemon : {&daemon_, &second_daemon_}) {
      const std::optional<ChildHandle> child = daemon->child;
      stop_agent(*daemon);
      if (child) ::waitpid(child->pid, nullptr, 0);
    }
  }

  fs::path home() const { return temp_.path() / "home"; }
  fs::path record() const { return temp_.path() / "record"; }
  fs::path log_file() const { return home() / "logs" / "desktop-daemon.log"; }

  // The bundle's node with a copy of the shipped script.
  AgentPaths real_agent() const {
    return {BRISEL_TEST_NODE, temp_.path() / "agent" / "nimbrad.mjs", temp_.path() / "agent"};
  }
  AgentPaths recording_agent() const {
    AgentPaths paths = real_agent();
    paths.runtime = temp_.path() / "recording-node";
    return paths;
  }
  void alter_script() const {
    std::ofstream(temp_.path() / "agent" / "nimbrad.mjs", std::ios::app) << "\n";
  }
  void write_config(std::uint16_t port, const std::string& token = "test-token") const {
    fs::create_directories(home());
    testing::write_file(
        home() / "config.json",
        nlohmann::json{{"port", port}, {"secrets", {{"pill_token", token}}}}.dump());
  }
  std::string recorded() const { return testing::read_file(record()); }
  // Waits until the record holds `lines` complete lines (the daemon writes its line on its own
  // time).
  bool recorded_lines(std::size_t lines) const {
    return eventually([&] {
      const std::string text = fs::exists(record()) ? recorded() : "";
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
    });
  }
  std::string expected_call(const std::string& args, const std::string& root,
                            const std::string& parent, const std::string& stdin_target) const {
    return "call " + args + " root=" + root + " parent=" + parent + " stdin=" + stdin_target + "\n";
  }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
  Daemon daemon_;
  Daemon second_daemon_;
};

TEST_F(LauncherTest, FirstRunSetupEndsBeforeTheSettingsAreRead) {
  // The real agent runs the setup, told to write a port of this test's own: the default port is
  // shared with every other agent on this machine, and one answering there would be taken for
  // this home's, so that nothing would be started. The daemon's start is recorded instead of run.
  const std::uint16_t port = testing::unused_port();
  AgentPaths paths = real_agent();
  paths.runtime = temp_.path() / "setup-node";
  testing::write_file(
      paths.runtime,
      "#!/bin/sh\nif [ \"$2\" = start ]; then echo start >> \"$BRISEL_TEST_RECORD\"; exit 0; fi\n"
      "if [ \"$2\" = setup ]; then exec '" BRISEL_TEST_NODE "' \"$@\" --port " +
          std::to_string(port) +
          "; fi\n"
          "exec '" BRISEL_TEST_NODE "' \"$@\"\n");
  fs::permissions(paths.runtime, fs::perms::owner_all);
  ASSERT_FALSE(fs::exists(home()));
  const AgentSettings settings = start_agent(paths, daemon_);
  // The port and token can only have come from the file that the agent's setup wrote.
  ASSERT_TRUE(fs::is_regular_file(home() / "config.json"));
  const AgentSettings written = parse_agent_settings(testing::read_file(home() / "config.json"));
  EXPECT_FALSE(written.pill_token.empty());
  EXPECT_EQ(settings.pill_token, written.pill_token);
  EXPECT_EQ(settings.port, written.port);
  EXPECT_EQ(written.port, port);
  EXPECT_TRUE(eventually([&] { return fs::exists(record()) && recorded() == "start\n"; }));
}

TEST_F(LauncherTest, ConfigPresentMeansNoSetup) {
  write_config(testing::unused_port());
  start_agent(recording_agent(), daemon_);
  ASSERT_TRUE(recorded_lines(1));
  EXPECT_EQ(recorded().find("[setup]"), std::string::npos) << recorded();
  EXPECT_NE(recorded().find("[start]"), std::string::npos) << recorded();
}

TEST_F(LauncherTest, ConfigAsADirectoryMeansNoSetupAndDefaults) {
  fs::create_directories(home() / "config.json");
  const AgentSettings settings = start_agent(recording_agent(), daemon_);
  EXPECT_EQ(settings.port, 8754);
  EXPECT_EQ(settings.pill_token, "");
  // A setup would have been waited for, so its line would be there already.
  const std::string calls = fs::exists(record()) ? recorded() : "";
  EXPECT_EQ(calls.find("[setup]"), std::string::npos) << calls;
}

TEST_F(LauncherTest, RealDaemonServesLogsAndAnswersTheLinkQuery) {
  const std::uint16_t port = testing::unused_port();
  write_config(port);
  // Descriptors of this process that are not close-on-exec must not reach the daemon.
  const int marker = ::open((temp_.path() / "marker").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(marker, 0);

  const AgentSettings settings = start_agent(real_agent(), daemon_);
  EXPECT_EQ(settings.port, port);
  EXPECT_EQ(settings.pill_token, "test-token");
  ASSERT_TRUE(daemon_.child);
  ASSERT_TRUE(
      eventually([&] { return probe::probe_agent(port, "/health", std::nullopt).has_value(); }));
  EXPECT_TRUE(probe::probe_agent(port, "/pill", std::string("test-token")));

  std::set<std::string> targets;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(daemon_.child->pid) + "/fd")) {
    std::error_code ignored;
    targets.insert(fs::read_symlink(entry.path(), ignored).string());
    if (entry.path().filename() == "1" || entry.path().filename() == "2") {
      EXPECT_EQ(fs::read_symlink(entry.path()), log_file());
    }
  }
  EXPECT_FALSE(targets.contains((temp_.path() / "marker").string()));
  ::close(marker);

  const std::optional<std::string> output =
      run_agent_query(build_agent_command(real_agent(), {"link", "--json"}));
  ASSERT_TRUE(output);
  const nlohmann::json link = nlohmann::json::parse(*output);
  EXPECT_TRUE(link.at("login").get<std::string>().starts_with(
      "http://127.0.0.1:" + std::to_string(port) + "/"));

  // A second launch finds the agent answering: nothing started, the log not truncated (the agent
  // itself goes on appending to it).
  ASSERT_TRUE(eventually([&] { return fs::file_size(log_file()) > 0; }));
  const std::string log_before = testing::read_file(log_file());
  EXPECT_NE(log_before.find(std::to_string(port)), std::string::npos) << log_before;
  start_agent(real_agent(), second_daemon_);
  EXPECT_FALSE(second_daemon_.child);
  const std::string log_after = testing::read_file(log_file());
  EXPECT_TRUE(log_after.starts_with(log_before)) << log_after;
}

TEST_F(LauncherTest, AgentAlreadyAnsweringMeansNothingStartedAndNoLog) {
  testing::LoopbackServer agent(testing::reply_and_close("HTTP/1.0 200 OK\r\n\r\n{}"));
  write_config(agent.port());
  start_agent(recording_agent(), daemon_);
  EXPECT_FALSE(daemon_.child);
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(home() / "logs"));
}

TEST_F(LauncherTest, EachDaemonStartTruncatesTheLogWhichInterleavesBothStreams) {
  write_config(testing::unused_port());
  fs::create_directories(home() / "logs");
  testing::write_file(log_file(), std::string(10000, 's'));

  std::string previous(10000, 's');
  for (Daemon* daemon : {&daemon_, &second_daemon_}) {
    start_agent(recording_agent(), *daemon);
    ASSERT_TRUE(daemon->child);
    const std::string pid = std::to_string(daemon->child->pid);
    const std::string expected = "out " + pid + "\nerr " + pid + "\nout again\n";
    EXPECT_TRUE(eventually([&] { return testing::read_file(log_file()) == expected; }))
        << testing::read_file(log_file());
    // The previous daemon's output is kept, once, beside the new log.
    EXPECT_EQ(testing::read_file(home() / "logs" / "desktop-daemon.log.1"), previous);
    previous = expected;
    const std::optional<ChildHandle> child = daemon->child;
    stop_agent(*daemon);
    ::waitpid(child->pid, nullptr, 0);
  }
  struct stat info {};
  ASSERT_EQ(::stat(log_file().c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(LauncherTest, StopSendsSigkillAndLeavesTheChildUncollected) {
  write_config(testing::unused_port());
  start_agent(recording_agent(), daemon_);
  ASSERT_TRUE(daemon_.child);
  const pid_t pid = daemon_.child->pid;
  stop_agent(daemon_);
  EXPECT_FALSE(daemon_.child);
  // Still ours to collect: stop_agent neither waited for nor reaped it.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  stop_agent(daemon_);  // empty: nothing to signal
}

// The last line for a crash of this process: the kernel ends the daemon with the thread that
// started it.
TEST_F(LauncherTest, TheDaemonEndsWithTheThreadThatStartedIt) {
  if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "no setpriv here";
  write_config(testing::unused_port());
  // The thread lives until the daemon runs as the agent (the signal is set before that), then ends.
  bool ran = false;
  std::thread([&] {
    start_agent(recording_agent(), daemon_);
    ran = recorded_lines(1);
  }).join();
  ASSERT_TRUE(ran);
  ASSERT_TRUE(daemon_.child);
  ASSERT_TRUE(eventually([&] { return owned_daemon_exit_status(daemon_).has_value(); }))
      << "the daemon outlived the thread that started it";
  EXPECT_EQ(describe_wait_status(*owned_daemon_exit_status(daemon_)),
            "was ended by signal 9 (Killed)");
  // It ran as the agent, with the agent's arguments.
  EXPECT_NE(recorded().find("[start]"), std::string::npos) << recorded();
}

// The wrapper's command line: the command's own program and arguments after setpriv's
// "--pdeathsig KILL --", the rest of the command as it was; a program that cannot be executed is
// not wrapped, so the start still fails as without the wrapper.
TEST_F(LauncherTest, TheParentDeathWrapperRunsTheCommandAfterItsOwnArguments) {
  const fs::path runnable = temp_.path() / "recording-node";
  const fs::path not_runnable = temp_.path() / "plain-file";
  testing::write_file(not_runnable, "#!/bin/sh\n");
  fs::permissions(not_runnable, fs::perms::owner_read | fs::perms::owner_write);
  const char* setpriv = ::access("/usr/bin/setpriv", X_OK) == 0 ? "/usr/bin/setpriv"
                        : ::access("/bin/setpriv", X_OK) == 0   ? "/bin/setpriv"
                                                                : nullptr;
  const struct {
    const char* what;
    fs::path program;
    bool wrapped;
  } cases[] = {
      {"a runnable program", runnable, setpriv != nullptr},
      {"a file without run permission", not_runnable, false},
      {"a missing program", temp_.path() / "missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AgentCommand command;
    command.program = c.program;
    command.args = {"agent.mjs", "start", "--port", "8754"};
    command.env = {{"NIMBRA_ROOT", "/agent"}};
    command.output = {StreamMode::descriptor, 5};
    const AgentCommand result = end_with_this_process(command);
    if (c.wrapped) {
      EXPECT_EQ(result.program, fs::path(setpriv));
      const std::vector<std::string> expected = {
          "--pdeathsig", "KILL", "--", c.program.string(), "agent.mjs", "start", "--port", "8754"};
      EXPECT_EQ(result.args, expected);
    } else {
      EXPECT_EQ(result.program, command.program);
      EXPECT_EQ(result.args, command.args);
    }
    EXPECT_EQ(result.env, command.env);
    EXPECT_EQ(result.output.mode, StreamMode::descriptor);
    EXPECT_EQ(result.output.fd, 5);
  }
  if (setpriv == nullptr) GTEST_SKIP() << "no setpriv here: the wrapped command line is not seen";
}

TEST_F(LauncherTest, OnlyAnExitedDaemonOfOurOwnIsRestarted) {
  write_config(testing::unused_port());
  // None started by this process: nothing to restart, nothing started.
  EXPECT_FALSE(restart_exited_daemon(recording_agent(), daemon_));
  EXPECT_FALSE(fs::exists(record()));

  start_agent(recording_agent(), daemon_);
  ASSERT_TRUE(daemon_.child);
  const pid_t first = daemon_.child->pid;
  ASSERT_TRUE(recorded_lines(1));
  // Still running: left alone.
  EXPECT_FALSE(owned_daemon_exit_status(daemon_));
  EXPECT_FALSE(restart_exited_daemon(recording_agent(), daemon_));
  EXPECT_EQ(daemon_.child->pid, first);

  ::kill(first, SIGKILL);
  ASSERT_TRUE(eventually([&] { return owned_daemon_exit_status(daemon_).has_value(); }));
  EXPECT_EQ(describe_wait_status(*owned_daemon_exit_status(daemon_)),
            "was ended by signal 9 (Killed)");
  const std::optional<AgentSettings> settings = restart_exited_daemon(recording_agent(), daemon_);
  ASSERT_TRUE(settings);
  ASSERT_TRUE(daemon_.child);
  EXPECT_NE(daemon_.child->pid, first);
  EXPECT_FALSE(owned_daemon_exit_status(daemon_));
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1) << "the exited daemon was collected";
  EXPECT_TRUE(recorded_lines(2));
  const std::string calls = recorded();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '['), 4) << calls;  // twice "[script] [start]"
}

TEST_F(LauncherTest, AFailedCommandReportsItsStatusAndWhatItSaid) {
  testing::write_file(temp_.path() / "failing-node",
                      "#!/bin/sh\necho 'cannot store state.json' >&2\nexit 1\n");
  fs::permissions(temp_.path() / "failing-node", fs::perms::owner_all);
  AgentPaths paths = real_agent();
  paths.runtime = temp_.path() / "failing-node";
  const CommandOutcome failed = run_agent_command(paths, {"kill", "tray"});
  EXPECT_TRUE(failed.started);
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(describe_wait_status(failed.wait_status), "exited with status 1");
  EXPECT_EQ(failed.error_text, "cannot store state.json\n");

  paths.runtime = temp_.path() / "missing-node";
  EXPECT_FALSE(run_agent_command(paths, {"rearm"}).started);
  EXPECT_TRUE(run_agent_command(recording_agent(), {"rearm"}).succeeded());
}

TEST_F(LauncherTest, CommandsCarryTheirArgumentsAndEnvironment) {
  const std::string script = (temp_.path() / "agent" / "nimbrad.mjs").string();
  const std::string root = (temp_.path() / "agent").string();
  const std::string parent = std::to_string(::getpid());

  run_agent_command(recording_agent(), {"rearm"});
  run_agent_command(recording_agent(), {"kill", "tray"});
  write_config(testing::unused_port());
  start_agent(recording_agent(), daemon_);
  ASSERT_TRUE(recorded_lines(3));
  EXPECT_EQ(recorded(),
            expected_call("[" + script + "] [rearm]", root, "unset", "/dev/null") +
                expected_call("[" + script + "] [kill] [tray]", root, "unset", "/dev/null") +
                expected_call("[" + script + "] [start]", root, parent,
                              fs::read_symlink("/proc/self/fd/0").string()));
}

TEST_F(LauncherTest, AlteredScriptRunsOnlyTheSubstitute) {
  alter_script();
  const std::string parent = std::to_string(::getpid());
  run_agent_command(recording_agent(), {"rearm"});
  write_config(testing::unused_port());
  start_agent(recording_agent(), daemon_);
  ASSERT_TRUE(daemon_.child);
  ASSERT_TRUE(recorded_lines(2));
  EXPECT_EQ(recorded(), expected_call("[-e] [process.exit(3)]", "unset", "unset", "/dev/null") +
                            expected_call("[-e] [process.exit(3)]", "unset", parent,
                                          fs::read_symlink("/proc/self/fd/0").string()));

  // With the real runtime the substitute ends at once with status 3.
  AgentCommand command = build_agent_command(real_agent(), {"rearm"});
  EXPECT_EQ(command.args, kSubstituteArgs);
  EXPECT_TRUE(command.env.empty());
}

TEST_F(LauncherTest, MissingFirstRunSetupOutputLeavesDefaults) {
  // A runtime that cannot start: setup fails, settings fall back, no daemon.
  AgentPaths paths = real_agent();
  paths.runtime = temp_.path() / "no-such-node";
  const AgentSettings settings = start_agent(paths, daemon_);
  EXPECT_EQ(settings.port, 8754);
  EXPECT_EQ(settings.pill_token, "");
  EXPECT_FALSE(daemon_.child);
}

}  // namespace
}  // namespace brisel::agent
