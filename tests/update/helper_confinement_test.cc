// The update helper's confinement, asked of the real helper (its probe runs the confinement of a
// check, an install or a sweep and then tries one write, one read and one connection): outside
// what the operation needs nothing can be written or read, the agent home's config.json least of
// all, also when the tree lies right in the home folder, and TCP goes only to 443 and the port of
// the manifest's address. Each refusal is checked against this unconfined test process, which
// does the same thing successfully, so a refusal is the confinement's and nothing else's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "base/child_process.h"
#include "base/unique_fd.h"
#include "test_support.h"
#include "update/update_helper.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

bool kernel_has_landlock() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// A listening TCP socket on 127.0.0.1 and its port.
struct Listener {
  Listener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd.get(), 8) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port = ntohs(address.sin_port);
  }
  UniqueFd fd;
  std::uint16_t port = 0;
};

bool can_connect(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd &&
         ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool can_write(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return false;
  ::unlink(path.c_str());
  return true;
}

bool can_read(const fs::path& path) {
  return static_cast<bool>(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
}

bool refused(const std::string& outcome) {
  return outcome.rfind("refused:", 0) == 0;
}

// An agent home with its config.json, and an installed tree with a staging folder beside it; the
// tree either in a folder of its own in the home folder or right in it.
class HelperConfinementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kernel_has_landlock()) GTEST_SKIP() << "this kernel has no Landlock";
  }

  struct Layout {
    fs::path install_dir, staging, config, ca_file;
  };

  Layout make_layout(const fs::path& tree_folder) const {
    Layout layout;
    fs::path home = dir_.path() / "home";
    layout.config = home / ".nimbra/config.json";
    fs::create_directories(layout.config.parent_path());
    if (!fs::exists(layout.config)) {
      write_file(layout.config, R"({"port": 8754, "secrets": {"pill_token": "secret"}})");
    }
    layout.install_dir = tree_folder / "Brisel";
    layout.staging = tree_folder / ".Brisel.staging-Ab12Cd";
    fs::create_directories(layout.install_dir);
    fs::create_directories(layout.staging);
    write_file(layout.install_dir / "brisel", "installed");
    write_file(layout.staging / "brisel", "staged");
    layout.ca_file = dir_.path() / "ca.pem";
    write_file(layout.ca_file, "trust anchors");
    return layout;
  }

  HelperReply probe(HelperOperation mode, const Layout& layout, std::uint16_t endpoint_port,
                    std::optional<fs::path> write, std::optional<fs::path> read,
                    std::optional<std::uint16_t> connect = std::nullopt) const {
    UpdateRequest request;
    request.operation = HelperOperation::probe;
    request.probe_mode = mode;
    request.endpoint =
        "https://127.0.0.1:" + std::to_string(endpoint_port) + "/updates/latest.json";
    request.public_key_base64 = "a2V5";
    request.running_version = "0.1.7";
    request.platform_key = "linux-x86_64";
    request.install_dir = layout.install_dir;
    request.executable_name = "brisel";
    request.ca_file = layout.ca_file;
    request.staging = layout.staging;
    request.try_write = std::move(write);
    request.try_read = std::move(read);
    request.try_connect = connect;
    auto helper = UpdateHelper::create(UpdateHelperSettings{
        HelperProgram{BRISEL_UPDATE_HELPER, std::string(built_in_helper_digest())},
        request,
        {},
        {}});
    if (!helper) throw std::runtime_error(helper.error());
    auto reply = helper->run(request);
    if (!reply) throw std::runtime_error(reply.error());
    EXPECT_EQ(reply->confinement.rfind("landlock ", 0), 0u) << reply->confinement;
    return *reply;
  }

  TempDir dir_;
};

TEST_F(HelperConfinementTest, NothingOutsideWhatTheOperationNeedsCanBeWrittenOrRead) {
  const fs::path home = dir_.path() / "home";
  for (const fs::path& tree_folder : {home / "Applications", home}) {
    SCOPED_TRACE(tree_folder.string());
    const Layout layout = make_layout(tree_folder);
    struct Case {
      const char* what;
      HelperOperation mode;
      fs::path path;
      bool write;  // else read
      bool allowed;
    };
    const fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside);
    const Case cases[] = {
        // What each operation needs.
        {"install writes its staging folder", HelperOperation::install, layout.staging / "new",
         true, true},
        {"install reads the staged tree", HelperOperation::install, layout.staging / "brisel",
         false, true},
        {"install reads the installed tree", HelperOperation::install,
         layout.install_dir / "brisel", false, true},
        {"check reads its CA file", HelperOperation::check, layout.ca_file, false, true},
        // Writes outside the staging folder.
        {"install writes beside the tree", HelperOperation::install, tree_folder / "beside", true,
         false},
        {"install writes into the installed tree", HelperOperation::install,
         layout.install_dir / "new", true, false},
        {"install writes elsewhere", HelperOperation::install, outside / "new", true, false},
        {"install writes into the agent home", HelperOperation::install,
         layout.config.parent_path() / "new", true, false},
        {"check writes into the staging folder", HelperOperation::check, layout.staging / "new",
         true, false},
        {"sweep writes beside the tree", HelperOperation::sweep, tree_folder / "beside", true,
         false},
        // The agent home's settings, with the agent's token.
        {"install reads config.json", HelperOperation::install, layout.config, false, false},
        {"check reads config.json", HelperOperation::check, layout.config, false, false},
        {"sweep reads config.json", HelperOperation::sweep, layout.config, false, false},
        {"check reads the installed tree", HelperOperation::check, layout.install_dir / "brisel",
         false, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Unconfined, this process can do it: a refusal below is the confinement's.
      ASSERT_TRUE(c.write ? can_write(c.path) : can_read(c.path));
      HelperReply reply = c.write ? probe(c.mode, layout, 443, c.path, std::nullopt)
                                  : probe(c.mode, layout, 443, std::nullopt, c.path);
      const std::string& outcome = c.write ? reply.write : reply.read;
      if (c.allowed) {
        EXPECT_EQ(outcome, "done");
      } else {
        EXPECT_TRUE(refused(outcome)) << outcome;
        if (c.write) {
          EXPECT_FALSE(fs::exists(c.path));
        }
      }
    }
  }
}

TEST_F(HelperConfinementTest, TcpGoesOnlyToThePortOfTheManifestsAddress) {
  const Layout layout = make_layout(dir_.path() / "app");
  Listener endpoint;
  Listener other;
  ASSERT_TRUE(can_connect(other.port));  // unconfined, this process reaches it
  for (HelperOperation mode : {HelperOperation::check, HelperOperation::install}) {
    HelperReply to_endpoint =
        probe(mode, layout, endpoint.port, std::nullopt, std::nullopt, endpoint.port);
    if (to_endpoint.confinement.find("network") == std::string::npos) {
      GTEST_SKIP() << "this kernel's Landlock has no network rules: " << to_endpoint.confinement;
    }
    EXPECT_EQ(to_endpoint.connect, "done");
    HelperReply to_other =
        probe(mode, layout, endpoint.port, std::nullopt, std::nullopt, other.port);
    EXPECT_TRUE(refused(to_other.connect)) << to_other.connect;
  }
  // A sweep connects nowhere.
  HelperReply sweep = probe(HelperOperation::sweep, layout, endpoint.port, std::nullopt,
                            std::nullopt, endpoint.port);
  EXPECT_TRUE(refused(sweep.connect)) << sweep.connect;
}

// On a kernel without Landlock the helper still refuses new privileges, says once on its standard
// error that it runs unconfined, and goes on: its reply says so too.
TEST(HelperWithoutLandlockTest, SaysSoOnceAndGoesOn) {
  TempDir dir;
  write_file(dir.path() / "config.json", "{}");
  UpdateRequest request;
  request.operation = HelperOperation::probe;
  request.endpoint = "https://127.0.0.1/updates/latest.json";
  request.install_dir = dir.path() / "Brisel";
  request.try_read = dir.path() / "config.json";
  ChildCommand command;
  command.program = BRISEL_WITHOUT_LANDLOCK;
  command.args = {std::string(BRISEL_UPDATE_HELPER)};
  for (std::string& arg : helper_arguments(request)) command.args.push_back(std::move(arg));
  command.output = {StreamMode::capture, -1};
  command.error = {StreamMode::capture, -1};
  std::optional<CompletedCommand> completed = run_command(command, std::chrono::minutes(1));
  ASSERT_TRUE(completed.has_value());
  const CompletedCommand run = std::move(*completed);
  auto reply = parse_reply(run.output);
  ASSERT_TRUE(reply) << reply.error() << ": " << run.output;
  EXPECT_EQ(reply->outcome, ReplyOutcome::done);
  EXPECT_EQ(reply->confinement.rfind("none: ", 0), 0u) << reply->confinement;
  EXPECT_EQ(reply->read, "done");  // unconfined, as the note says
  EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
  EXPECT_NE(run.error.find("no Landlock"), std::string::npos) << run.error;
}

}  // namespace
}  // namespace brisel::update
