#pragma once
// A download site on 127.0.0.1 (HTTPS with a private CA), a minisign key pair, and an installed
// tree to update: the world the updater and the tasks are tested in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_support.h"
#include "update/manifest.h"
#include "update/update_helper.h"
#include "update/update_request.h"
#include "update/updater.h"

namespace brisel::update::testing {

// The package layout: every entry under "Brisel/"; the executable is the fake program that
// prints "<version> executable".
inline std::string tree_entries(const std::string& version) {
  return R"([{"name": "Brisel/", "type": "dir"},
             {"name": "Brisel/brisel", "path": ")" +
         fake_executable(version).string() + R"(", "mode": 493},
             {"name": "Brisel/node", "data": "runtime", "mode": 493},
             {"name": "Brisel/resources/nimbrad/nimbrad.mjs", "data": ")" +
         version + R"( agent"}])";
}

class UpdateFixture : public ::testing::Test {
 public:  // the table-driven tests reach in from lambdas
  static void SetUpTestSuite() { shared_ = new Shared(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  UpdateFixture() : www_(dir_.path() / "www"), install_dir_(dir_.path() / "app" / "Brisel") {
    std::filesystem::create_directories(www_ / "updates");
    std::filesystem::create_directories(install_dir_ / "resources/nimbrad");
    std::filesystem::copy_file(fake_executable("0.1.7"), install_dir_ / "brisel");
    write_file(install_dir_ / "node", "runtime");
    write_file(install_dir_ / "resources/nimbrad/nimbrad.mjs", "0.1.7 agent");
    server_ = std::make_unique<TestServer>(www_, &shared_->pki);
  }

  // Builds, signs and publishes a package and a manifest that offers it. The signature's trusted
  // comment is the release tool's for that version and this platform unless one is given.
  void publish(const std::string& version, const std::string& entries, bool legacy = false,
               const MinisignKeys* signer = nullptr, const std::string& trusted_comment = "") {
    publish_as(version, version, entries,
               trusted_comment.empty() ? release_comment(version) : trusted_comment, legacy,
               signer);
  }
  void publish(const std::string& version) { publish(version, tree_entries(version)); }

  // The same with the manifest naming `offered` as the version, whatever the package is.
  void publish_as(const std::string& offered, const std::string& version,
                  const std::string& entries, const std::string& trusted_comment,
                  bool legacy = false, const MinisignKeys* signer = nullptr) {
    auto package = www_ / ("brisel-" + version + ".tar.gz");
    make_archive(package, entries);
    std::string signature =
        (signer ? *signer : shared_->keys).sign(package, legacy, trusted_comment);
    write_manifest(R"({"version": ")" + offered +
                   R"(", "notes": "n", "pub_date": "2026-12-16T00:00:00Z",
        "platforms": {"linux-x86_64": {"url": ")" +
                   server_->url("/" + package.filename().string()) + R"(", "signature": ")" +
                   base64(signature) + R"("}}})");
  }

  static std::string release_comment(const std::string& version) {
    return "brisel " + version + " linux-x86_64";
  }

  // The offer exactly as the published manifest makes it, whether or not a check would offer it.
  Offer published_offer() const {
    auto manifest = parse_manifest(read_file(www_ / "updates/latest.json"), "linux-x86_64");
    if (!manifest) throw std::runtime_error(manifest.error());
    return Offer{manifest->version, manifest->url, manifest->signature};
  }

  void write_manifest(const std::string& json) { write_file(www_ / "updates/latest.json", json); }
  void withdraw_manifest() { std::filesystem::remove(www_ / "updates/latest.json"); }
  void set_routes(const std::string& json) { write_file(www_ / "routes.json", json); }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = server_->url("/updates/latest.json");
    s.public_key_base64 = shared_->keys.public_key_base64();
    s.running_version = "0.1.7";
    s.platform_key = "linux-x86_64";
    s.install_dir = install_dir_;
    s.executable_name = "brisel";
    s.fetch.ca_file = shared_->pki.ca_file;
    s.fetch.limits.connect_timeout_seconds = 5;
    s.fetch.limits.low_speed_seconds = 2;  // short, so stall and trickle tests end quickly
    s.manifest_deadline_seconds = 3;
    return s;
  }

  // The update helper that this build made, verified and run as the program runs it, told these
  // settings.
  static HelperProgram helper_program() {
    return HelperProgram{BRISEL_UPDATE_HELPER, std::string(built_in_helper_digest())};
  }
  static Result<UpdateHelper> obtain_helper(const UpdaterSettings& s, std::stop_token stop = {},
                                            HelperProgram program = helper_program()) {
    return UpdateHelper::create(
        UpdateHelperSettings{std::move(program), request_of(s), {}, std::move(stop)});
  }
  static UpdateHelper helper(const UpdaterSettings& s) {
    auto u = obtain_helper(s);
    if (!u) throw std::runtime_error(u.error());
    return std::move(*u);
  }
  // The updater as the program uses it: through the helper.
  UpdateHelper updater() const { return helper(settings()); }

  // The update service in this process, for what only its own steps can show (the download's
  // progress, failures injected into the exchange).
  Updater engine(const UpdaterSettings& s) const {
    auto u = Updater::create(s);
    if (!u) throw std::runtime_error(u.error());
    return std::move(*u);
  }

  // The installed tree is exactly the given version's, its executable runs, and nothing else lies
  // beside it.
  void expect_installed(const std::string& version) const {
    EXPECT_EQ(run_output({(install_dir_ / "brisel").string()}), version + " executable\n");
    EXPECT_EQ(read_file(install_dir_ / "resources/nimbrad/nimbrad.mjs"), version + " agent");
    EXPECT_EQ(read_file(install_dir_ / "node"), "runtime");
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(install_dir_.parent_path())) {
      beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"Brisel"});
  }

  struct Shared {
    TempDir dir;
    TempDir other_dir;
    TestPki pki{dir.path()};
    MinisignKeys keys{dir.path()};
    MinisignKeys other_keys{other_dir.path()};
  };
  static inline Shared* shared_ = nullptr;

  TempDir dir_;
  std::filesystem::path www_;
  std::filesystem::path install_dir_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace brisel::update::testing
