// The switch from the splash page to the cockpit: the link command's output as the agent may
// print it, and the reference agent itself.

#include "cockpit/cockpit_switch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "agent/agent_launcher.h"
#include "base/unique_fd.h"
#include "cockpit/give_up_page.h"
#include "cockpit/main_window.h"
#include "cockpit/navigation_policy.h"
#include "other_user_listener.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/headless_window.h"
#include "probe/probe.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace brisel::cockpit {
namespace {

namespace fs = std::filesystem;
// The page each window starts on. A switch that is refused or stopped is recognised by the window
// still showing it.
constexpr const char* kSplash = "brisel://app/index.html";

// ---- The link command's output -----------------------------------------------------------

struct LoginCase {
  // One output of the link command; no login means that the output must be refused as a whole.
  const char* output;
  std::optional<const char*> login;
};

// Accepted is exactly one JSON object whose "login" is a string. White space around it and other
// members do no harm, but "Login" is another name, and any text after the object spoils it.
// Whether the string is a usable address is not judged at this step.
const LoginCase kLoginCases[] = {
    {R"({"login":"http://127.0.0.1:8754/login?ticket=t"})", "http://127.0.0.1:8754/login?ticket=t"},
    {" \n\t{\"login\": \"http://localhost/\", \"other\": [1, 2]}\r\n ", "http://localhost/"},
    {R"({"login":"not an address"})", "not an address"},  // refused later, by the URL parser
    {R"({"login":8754})", std::nullopt},
    {R"({"login":null})", std::nullopt},
    {R"({"login":{"href":"http://127.0.0.1/"}})", std::nullopt},
    {R"({"Login":"http://127.0.0.1/"})", std::nullopt},
    {R"(["http://127.0.0.1/"])", std::nullopt},
    {R"("http://127.0.0.1/")", std::nullopt},
    {"http://127.0.0.1:8754/login", std::nullopt},
    {R"({"login":"http://127.0.0.1/"} and more)", std::nullopt},
    {R"({"login":"http://127.0.0.1/"}{"login":"http://127.0.0.1/"})", std::nullopt},
    {R"({"login":"http://127.0.0.1/")", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
};

// gtest finds this by argument lookup. Without it a failure would show the raw bytes of the
// struct, which are mostly pointers, instead of the output under test.
void PrintTo(const LoginCase& c, std::ostream* os) {
  *os << '"' << c.output << '"';
}

class CockpitLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(CockpitLoginTest, ReadsTheLoginStringOfOneJsonObject) {
  const LoginCase& c = GetParam();
  const std::optional<std::string> login = cockpit_login(c.output);
  if (c.login) {
    // The expected text is made a std::string so that characters are compared and not pointers.
    EXPECT_EQ(login, std::optional<std::string>(*c.login)) << c.output;
  } else {
    EXPECT_EQ(login, std::nullopt) << c.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CockpitLoginTest, ::testing::ValuesIn(kLoginCases));

// ---- Helpers ------------------------------------------------------------------------------

using brisel::testing::TempDir;

void write_file(const fs::path& path, std::string_view text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  // The temporary stream is closed at the end of this statement. That matters for the scripts:
  // Linux refuses to execute a file that is still open for writing.
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A loopback port on which nothing listens (the kernel's pick, released at once).
std::uint16_t free_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, which makes the kernel choose one; getsockname then tells which. A
  // failed bind returns 0, which is no usable port.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::shared_ptr<platform::headless::HeadlessApp> app_with_main_window() {
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  platform::WindowConfig config;
  config.label = kMainWindowLabel;
  config.start_url = kSplash;
  EXPECT_TRUE(app->create_window(config, navigation_handlers(app)).ok());
  return app;
}

// A program of this user on the port that gives every request the same reply; by default it speaks
// HTTP but is not the agent (a 404).
class PlainHttpServer {
 public:
  explicit PlainHttpServer(
      std::string reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
      : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), reply_(std::move(reply)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_.get(), 16);
    thread_ = std::thread([this] {
      for (;;) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection || stopping_) return;
        char buffer[4096];
        (void)::recv(connection.get(), buffer, sizeof buffer, 0);
        (void)::send(connection.get(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
      }
    });
  }
  ~PlainHttpServer() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd listener_;
  std::string reply_;
  std::uint16_t port_ = 0;
  // Atomic because the destroying thread writes it while the server thread reads it.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// An agent of this user that answers "/health" (and everything else) with 200.
const char kHealthy[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A supervisor of `paths` whose settings are a config.json naming `port` in `home`, which is the
// agent home for as long as it lives.
class SupervisorFixture {
 public:
  SupervisorFixture(const agent::AgentPaths& paths, std::uint16_t port) : supervisor_(paths) {
    env_.set("BRISEL_HOME", home_.path().string());
    write_file(home_.path() / "config.json",
               "{\"port\":" + std::to_string(port) + ",\"secrets\":{\"pill_token\":\"t\"}}");
    supervisor_.read_settings();
  }
  agent::AgentSupervisor& operator*() { return supervisor_; }

 private:
  TempDir home_;
  testing::ScopedEnv env_;
  agent::AgentSupervisor supervisor_;
};

// ---- A stand-in for the runtime that prints what it is told ---------------------------------

struct SwitchCase {
  // Also the suffix of the test's name, hence letters, digits and underscores only.
  const char* name;
  const char* output;                 // what the "agent" prints for the link command
  const char* page;                   // the window's page afterwards
  std::optional<const char*> opened;  // handed to the default handler
};

// "PORT" in a case stands for the port the agent answers on.
const SwitchCase kSwitchCases[] = {
    {"loopback_login", R"({"login":"http://127.0.0.1:PORT/login?ticket=abc"})",
     "http://127.0.0.1:PORT/login?ticket=abc", std::nullopt},
    {"login_in_capitals", R"({"login":"HTTP://LOCALHOST:PORT/login"})",
     "http://localhost:PORT/login", std::nullopt},
    {"login_is_a_number", R"({"login":8754})", kSplash, std::nullopt},
    {"output_is_not_json", "http://127.0.0.1:PORT/login\n", kSplash, std::nullopt},
    {"json_then_more_text", "{\"login\":\"http://127.0.0.1:PORT/login\"}\nready\n", kSplash,
     std::nullopt},
    {"relative_login", R"({"login":"/login?ticket=abc"})", kSplash, std::nullopt},
    {"no_output", "", kSplash, std::nullopt},
    // Refused as the cockpit, and not opened elsewhere either: the user asked for nothing.
    {"public_host", R"({"login":"https://evil.example/login"})", kSplash, std::nullopt},
    {"host_beginning_like_localhost", R"({"login":"http://localhost.evil.example:PORT/"})", kSplash,
     std::nullopt},
    {"file_address", R"({"login":"file:///etc/passwd"})", kSplash, std::nullopt},
    // Addresses the window allows for its own pages, never as the cockpit.
    {"data_address", R"({"login":"data:text/html,<form>Broker password <input></form>"})", kSplash,
     std::nullopt},
    {"blob_address", R"({"login":"blob:http://127.0.0.1:PORT/1"})", kSplash, std::nullopt},
    {"about_address", R"({"login":"about:blank"})", kSplash, std::nullopt},
    // A loopback page, but not the agent's: another port, or https.
    {"another_port", R"({"login":"http://127.0.0.1:1/login"})", kSplash, std::nullopt},
    {"https_on_the_port", R"({"login":"https://127.0.0.1:PORT/login"})", kSplash, std::nullopt},
};

// `text` with "PORT" replaced by `port`.
std::string with_port(std::string text, std::uint16_t port) {
  for (std::size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at))
    text.replace(at, 4, std::to_string(port));
  return text;
}

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.name;
}

class SwitchToCockpitTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchToCockpitTest, NavigatesOnlyToAUsableLoopbackLogin) {
  const SwitchCase& c = GetParam();
  TempDir dir;
  const PlainHttpServer agent_stand_in(kHealthy);
  write_file(dir.path() / "output", with_port(c.output, agent_stand_in.port()));
  // The script fails the integrity check, so the command builder runs the runtime with its
  // substitute arguments: the stand-in prints the output whatever its arguments.
  const fs::path runtime = dir.path() / "node";
  write_file(runtime, "#!/bin/sh\ncat \"$(dirname \"$0\")/output\"\n", fs::perms::owner_all);
  write_file(dir.path() / "nimbrad.mjs", "// not the shipped agent\n");
  SupervisorFixture supervisor({runtime, dir.path() / "nimbrad.mjs", dir.path()},
                               agent_stand_in.port());

  auto app = app_with_main_window();
  switch_to_cockpit(*app, *supervisor, HealthWait{1, std::chrono::milliseconds(0)});

  const std::string page = app->window(kMainWindowLabel)->page_url();
  // Whatever else the window shows instead, it is the splash or the give-up page.
  if (std::string_view(c.page) == kSplash) {
    EXPECT_TRUE(page == kSplash || page.rfind("data:text/html,", 0) == 0) << page;
    EXPECT_EQ(page.find("Broker"), std::string::npos) << page;
  } else {
    EXPECT_EQ(page, with_port(c.page, agent_stand_in.port()));
  }
  std::vector<std::string> expected_opened;
  if (c.opened) expected_opened.emplace_back(*c.opened);
  EXPECT_EQ(app->opened(), expected_opened);
  app->drop_windows();
}

INSTANTIATE_TEST_SUITE_P(LinkOutputs, SwitchToCockpitTest, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SwitchToCockpit, RuntimeThatCannotStartLeavesTheSplash) {
  TempDir dir;
  const agent::AgentPaths paths{dir.path() / "missing-node", dir.path() / "nimbrad.mjs",
                                dir.path()};
  SupervisorFixture supervisor(paths, free_port());
  auto app = app_with_main_window();
  switch_to_cockpit(*app, *supervisor, HealthWait{1, std::chrono::milliseconds(0)});
  EXPECT_EQ(app->window(kMainWindowLabel)->page_url(), kSplash);
  EXPECT_TRUE(app->window(kMainWindowLabel)->requested().empty());
  app->drop_windows();
}

TEST(SwitchToCockpit, TheStopEndsTheWaitForTheAgentAndNothingMoreIsDone) {
  TempDir dir;
  // A link command that would name a cockpit: after a stop it must not run.
  write_file(dir.path() / "output", R"({"login":"http://127.0.0.1:8754/login"})");
  const fs::path runtime = dir.path() / "node";
  write_file(runtime, "#!/bin/sh\ncat \"$(dirname \"$0\")/output\"\n", fs::perms::owner_all);
  SupervisorFixture supervisor({runtime, dir.path() / "nimbrad.mjs", dir.path()}, free_port());
  auto app = app_with_main_window();
  std::stop_source stop;
  // Nothing answers on the port: without the stop the wait would last 90 hours.
  std::thread switcher([&] {
    switch_to_cockpit(*app, *supervisor, HealthWait{90, std::chrono::hours(1)}, stop.get_token());
  });
  stop.request_stop();
  switcher.join();
  EXPECT_EQ(app->run_pending(), 0) << "the stopped switch handed the window something to do";
  EXPECT_EQ(app->window(kMainWindowLabel)->page_url(), kSplash);
  EXPECT_TRUE(app->window(kMainWindowLabel)->requested().empty());
  app->drop_windows();
}

TEST(SwitchToCockpit, TheStopEndsTheLinkCommandAndNothingMoreIsDone) {
  TempDir dir;
  // A link command that names a cockpit, says its process id, then keeps its output open: only
  // killed at its limit would it give that address, which the window would then open.
  write_file(dir.path() / "output", R"({"login":"http://127.0.0.1:8754/login"})");
  const fs::path runtime = dir.path() / "node";
  write_file(runtime,
             "#!/bin/sh\ncd \"$(dirname \"$0\")\"\ncat output\n"
             "echo $$ > started.tmp && mv started.tmp started\nexec sleep 1000\n",
             fs::perms::owner_all);
  const PlainHttpServer agent_stand_in(kHealthy);
  SupervisorFixture supervisor({runtime, dir.path() / "nimbrad.mjs", dir.path()},
                               agent_stand_in.port());
  auto app = app_with_main_window();
  std::stop_source stop;
  std::thread switcher([&] {
    switch_to_cockpit(*app, *supervisor, HealthWait{1, std::chrono::milliseconds(0)},
                      stop.get_token());
  });
  for (int i = 0; i < 400 && !fs::exists(dir.path() / "started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool ran = fs::exists(dir.path() / "started");
  stop.request_stop();
  switcher.join();
  EXPECT_EQ(app->run_pending(), 0) << "the stopped switch handed the window something to do";
  EXPECT_EQ(app->window(kMainWindowLabel)->page_url(), kSplash);
  EXPECT_TRUE(app->window(kMainWindowLabel)->requested().empty());
  app->drop_windows();
  ASSERT_TRUE(ran) << "the link command did not run";
  // The command was killed and collected: not even a zombie is left.
  std::ifstream started(dir.path() / "started");
  pid_t pid = 0;
  started >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(SwitchToCockpit, NoMainWindowIsNotAnError) {
  TempDir dir;
  write_file(dir.path() / "output", R"({"login":"http://127.0.0.1:8754/login"})");
  const fs::path runtime = dir.path() / "node";
  write_file(runtime, "#!/bin/sh\ncat \"$(dirname \"$0\")/output\"\n", fs::perms::owner_all);
  const PlainHttpServer agent_stand_in(kHealthy);
  SupervisorFixture supervisor({runtime, dir.path() / "x.mjs", dir.path()}, agent_stand_in.port());
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  switch_to_cockpit(*app, *supervisor, HealthWait{1, std::chrono::milliseconds(0)});
  EXPECT_TRUE(app->opened().empty());
}

// ---- The reference agent ----------------------------------------------------------------------

struct Bundle {
  // The bundle directory is fixed when the tests are built. The runtime lies at its top, the
  // script in the agent's folder below, and that folder is also the root passed on as NIMBRA_ROOT.
  fs::path dir = BRISEL_TEST_BUNDLE_DIR;
  agent::AgentPaths paths() const {
    return {dir / "node", dir / "resources/nimbrad/nimbrad.mjs", dir / "resources/nimbrad"};
  }
};

// The reference agent's daemon in a temporary home, killed at the end.
class ReferenceAgent {
 public:
  // BRISEL_HOME is set in this process so that both sides use one home: the daemon inherits it
  // through fork, and the switch under test runs with it here. Construct the object before
  // starting the switcher thread, so that the environment does not change under it.
  ReferenceAgent(const fs::path& home, std::uint16_t port) : home_(home), port_(port) {
    write_file(home / "config.json", "{\"mode\":\"demo\",\"port\":" + std::to_string(port) +
                                         ",\"secrets\":{\"pill_token\":\"test-token\"}}\n");
    ::setenv("BRISEL_HOME", home.c_str(), 1);
  }
  ~ReferenceAgent() {
    // Still -1 when start() was not called or fork failed, and kill(-1) would signal every process
    // this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::unsetenv("BRISEL_HOME");
  }
  // NIMBRA_ROOT is set after the fork, so it reaches the daemon but not this process. If the exec
  // fails, _exit ends the child at once, without running the test program's exit handlers or
  // flushing its copied buffers.
  void start() {
    const agent::AgentPaths paths = Bundle{}.paths();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("NIMBRA_ROOT", paths.root.c_str(), 1);
      ::execl(paths.runtime.c_str(), "node", paths.script.c_str(), "start",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

 private:
  fs::path home_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

TEST(SwitchToCockpitWithReferenceAgent, WaitsForTheAgentThenOpensItsLoginAddress) {
  ASSERT_TRUE(fs::exists(Bundle{}.paths().script)) << "the bundle is built with the agent";
  TempDir home;
  const std::uint16_t port = free_port();
  ReferenceAgent agent(home.path(), port);
  auto app = app_with_main_window();

  // The switch starts first: it must wait for "/health" before asking for the address.
  agent::AgentSupervisor supervisor(Bundle{}.paths());
  supervisor.read_settings();
  std::thread switcher([&] { switch_to_cockpit(*app, supervisor); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  agent.start();
  switcher.join();
  // The switch ran off the UI thread: its navigation waits there, as it would for the event loop.
  EXPECT_EQ(app->run_pending(), 1);

  const std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/login?ticket=";
  const std::string page = app->window(kMainWindowLabel)->page_url();
  EXPECT_EQ(page.rfind(prefix, 0), 0u) << page;
  EXPECT_GT(page.size(), prefix.size());
  EXPECT_TRUE(app->opened().empty());
  app->drop_windows();
}

TEST(SwitchToCockpitWithReferenceAgent, GivesUpWithAPageThatNamesThePortAndNoMissingLog) {
  TempDir home;
  ::setenv("BRISEL_HOME", home.path().c_str(), 1);
  PlainHttpServer other_program;
  write_file(home.path() / "config.json", "{\"port\":" + std::to_string(other_program.port()) +
                                              ",\"secrets\":{\"pill_token\":\"t\"}}");
  auto app = app_with_main_window();

  agent::AgentSupervisor supervisor(Bundle{}.paths());
  supervisor.read_settings();
  EXPECT_EQ(switch_to_cockpit(*app, supervisor, HealthWait{2, std::chrono::milliseconds(10)}),
            SwitchOutcome::gave_up);
  const std::string page = app->window(kMainWindowLabel)->page_url();
  EXPECT_EQ(page.rfind("data:text/html,", 0), 0U) << page;
  const std::string port = std::to_string(other_program.port());
  EXPECT_NE(page.find("Another program answers on port " + port + ": it is not the agent."),
            std::string::npos)
      << page;
  // No daemon was started here, so there is no log to name.
  EXPECT_EQ(page.find("desktop-daemon.log"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_TRUE(app->opened().empty());
  app->drop_windows();
  ::unsetenv("BRISEL_HOME");
}

// ---- What the shell reads about an agent that does not answer --------------------------------

TEST(GiveUpPage, LastLogLineIsTheFinalNonEmptyLineInWholeCharacters) {
  TempDir dir;
  const fs::path log = dir.path() / "daemon.log";
  std::ofstream(log) << "first\nnimbrad start: port 8754 is in use by another program\n\n  \n";
  EXPECT_EQ(agent::last_log_line(log), "nimbrad start: port 8754 is in use by another program");
  std::ofstream(log) << std::string(5000, 'x') + "\xC3\xA9" + std::string(299, 'y');
  EXPECT_EQ(agent::last_log_line(log), std::string(299, 'y')) << "a cut character is dropped";
  std::ofstream(log) << "";
  EXPECT_EQ(agent::last_log_line(log), std::nullopt);
  EXPECT_EQ(agent::last_log_line(dir.path() / "missing.log"), std::nullopt);
}

TEST(DiagnoseAgent, ReadsTheExitOfTheDaemonThisProcessStartedWithoutCollectingIt) {
  agent::Daemon daemon;
  const pid_t child = ::fork();
  // _exit keeps the child from going on as a second copy of the test program.
  if (child == 0) ::_exit(3);
  daemon.child = ChildHandle{child};
  std::optional<int> status;
  // The status stays empty while the child runs, so it is polled, for about 5 s at most (500 times
  // 10 ms).
  for (int i = 0; i < 500 && !status; ++i) {
    status = agent::owned_daemon_exit_status(daemon);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(agent::describe_wait_status(*status), "exited with status 3");
  // Asking twice gives the same status, which a collecting waitpid could not do.
  EXPECT_EQ(agent::owned_daemon_exit_status(daemon), status) << "still held, not collected";
  int reaped = 0;
  // The real collection: it succeeds only because the calls above left the child in place, and it
  // keeps a zombie from outliving the test.
  EXPECT_EQ(::waitpid(child, &reaped, 0), child);
}

// Another user's program on the port: the switch gives up at once, runs no link command, sends
// that program nothing, and the page says whose program it is and where the port is chosen; the
// start sequence starts no daemon either.
TEST(SwitchToCockpit, AnotherUsersProgramOnThePortGetsNothingAndIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of user 65534 needs root";
  testing::OtherUserListener other(65534);
  ASSERT_NE(other.port(), 0) << "the child could not listen as user 65534";
  TempDir dir;
  // The stand-in runtime leaves a mark for every command it runs: link, setup or start.
  const fs::path runtime = dir.path() / "node";
  write_file(runtime,
             "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/ran\"\n"
             "echo '{\"login\":\"http://127.0.0.1:" +
                 std::to_string(other.port()) + "/login\"}'\n",
             fs::perms::owner_all);
  SupervisorFixture supervisor({runtime, dir.path() / "nimbrad.mjs", dir.path()}, other.port());
  (*supervisor).start();
  EXPECT_FALSE((*supervisor).own_daemon_pid()) << "a daemon was started on a taken port";
  EXPECT_EQ((*supervisor).port_state().holder, probe::PortHolder::other_user);
  EXPECT_EQ((*supervisor).port_state().holder_uid, 65534u);

  auto app = app_with_main_window();
  EXPECT_EQ(switch_to_cockpit(*app, *supervisor, HealthWait{90, std::chrono::hours(1)}),
            SwitchOutcome::unchanged)
      << "the script fails its check here, so its own page would stay";
  EXPECT_FALSE(fs::exists(dir.path() / "ran")) << "an agent command ran";
  EXPECT_EQ(app->window(kMainWindowLabel)->page_url(), kSplash);

  const std::string page = give_up_page_now(*supervisor);
  const std::string port = std::to_string(other.port());
  for (const std::string& words :
       {"Port " + port +
            " is held by a program of another user (uid 65534). Brisel sent it "
            "nothing.",
        std::string("config.json")}) {
    EXPECT_NE(page.find(words), std::string::npos) << words << "\n" << page;
  }
  app->drop_windows();
  EXPECT_EQ(other.finish(), 0u) << "bytes reached the other user's program";
}

}  // namespace
}  // namespace brisel::cockpit
