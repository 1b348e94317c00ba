#include "update/updater.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/build_settings.h"
#include "update/install_debris.h"
#include "update/updater_settings.h"
#include "update_fixture.h"

namespace brisel::update {
namespace {

namespace fs = std::filesystem;
using testing::UpdateFixture;
using testing::write_file;

using UpdaterTest = UpdateFixture;

TEST_F(UpdaterTest, ANewerVersionIsOfferedWithItsTextAsPublished) {
  for (const std::string version : {"0.1.8", "0.1.8-beta.1", "0.2.0+build.7", "1.0.0"}) {
    publish(version);
    auto offer = updater().check();
    ASSERT_TRUE(offer) << version << ": " << offer.error();
    ASSERT_TRUE(offer->has_value()) << version;
    EXPECT_EQ((*offer)->version, version);
    EXPECT_EQ((*offer)->url, server_->url("/brisel-" + version + ".tar.gz"));
  }
}

TEST_F(UpdaterTest, TheRunningVersionOrAnOlderOneIsNoOffer) {
  for (const std::string version :
       {"0.1.7", "0.1.7+other-build", "0.1.7-rc.2", "0.1.6", "0.0.99"}) {
    publish(version);
    auto offer = updater().check();
    ASSERT_TRUE(offer) << version << ": " << offer.error();
    EXPECT_FALSE(offer->has_value()) << version;
  }
}

TEST_F(UpdaterTest, AnUnreadableManifestOrAFailedFetchIsAnError) {
  write_manifest(R"({"version": "0.1.8", "url": "https://x/p"})");
  EXPECT_FALSE(updater().check());
  write_manifest(
      R"({"version": "0.1.8", "platforms": {"darwin-aarch64": {"url": "https://x", "signature": "S"}}})");
  EXPECT_FALSE(updater().check());
  withdraw_manifest();  // 404
  EXPECT_FALSE(updater().check());
  write_manifest(std::string(2 << 20, ' '));  // over the 1 MiB cap
  EXPECT_FALSE(updater().check());
  set_routes(R"({"/updates/latest.json": {"status": 500}})");
  EXPECT_FALSE(updater().check());
}

TEST_F(UpdaterTest, AServerCertificateFromAnUntrustedAuthorityIsRefused) {
  publish("0.1.8");
  auto s = settings();
  s.fetch.ca_file.reset();  // the system store does not know the test CA
  auto u = obtain_helper(s);
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->check());
}

TEST_F(UpdaterTest, PlainHttpIsRefusedForTheEndpointAndForRedirects) {
  publish("0.1.8");
  // A plain HTTP server with its own folder (and request log) that offers the same update.
  fs::create_directories(dir_.path() / "plain/updates");
  fs::copy_file(www_ / "updates/latest.json", dir_.path() / "plain/updates/latest.json");
  testing::TestServer plain(dir_.path() / "plain", nullptr);

  auto s = settings();
  s.endpoint = plain.url("/updates/latest.json");
  EXPECT_FALSE(Updater::create(s));
  EXPECT_FALSE(obtain_helper(s));

  set_routes(R"({"/updates/latest.json": {"redirect": ")" + plain.url("/updates/latest.json") +
             R"("}})");
  EXPECT_FALSE(updater().check());
  EXPECT_TRUE(plain.requests().empty());

  // A redirect to https is followed.
  fs::copy_file(www_ / "updates/latest.json", www_ / "moved.json");
  set_routes(R"({"/updates/latest.json": {"redirect": ")" + server_->url("/moved.json") + R"("}})");
  auto offer = updater().check();
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_TRUE(offer->has_value());
}

TEST_F(UpdaterTest, AStalledServerIsAbandonedWithinTheLowSpeedBound) {
  set_routes(R"({"/updates/latest.json": {"stall": 60}})");
  EXPECT_FALSE(updater().check());  // returns after about low_speed_seconds, not 60 s

  set_routes("{}");
  publish("0.1.8");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  set_routes(R"({"/brisel-0.1.8.tar.gz": {"stall": 60}})");
  EXPECT_FALSE(updater().download_and_install(**offer));
  expect_installed("0.1.7");
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageInPlaceOfTheTree) {
  for (bool legacy : {false, true}) {
    std::string version = legacy ? "0.1.9" : "0.1.8";
    publish(version, testing::tree_entries(version), legacy);
    auto u = updater();
    auto offer = u.check();
    ASSERT_TRUE(offer && offer->has_value());
    auto status = u.download_and_install(**offer);
    ASSERT_TRUE(status) << status.error();
    expect_installed(version);
    EXPECT_EQ(u.executable(), install_dir_ / "brisel");
  }
}

// The service's own progress callbacks: every received byte is reported, and the end once.
TEST_F(UpdaterTest, TheDownloadReportsEveryPieceAndItsEnd) {
  publish("0.1.8");
  auto u = engine(settings());
  auto offer = u.check();
  ASSERT_TRUE(offer && offer->has_value());
  std::uint64_t received = 0;
  int ends = 0;
  DownloadCallbacks callbacks{
      [&](std::size_t length, std::optional<std::uint64_t>) { received += length; },
      [&] { ++ends; }};
  auto status = u.download_and_install(**offer, callbacks);
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
  EXPECT_EQ(received, fs::file_size(www_ / "brisel-0.1.8.tar.gz"));
  EXPECT_EQ(ends, 1);
}

// Each case publishes an offer, then spoils one thing; the install must fail and leave the tree.
TEST_F(UpdaterTest, NothingIsInstalledWhenTheDownloadOrItsSignatureIsBad) {
  struct Case {
    const char* what;
    std::function<void(UpdaterTest&)> spoil;
  };
  const Case cases[] = {
      {"tampered package",
       [](UpdaterTest& t) {
         auto package = t.www_ / "brisel-0.1.8.tar.gz";
         std::string bytes = testing::read_file(package);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
         testing::write_file(package, bytes);
       }},
      {"signed with another key",
       [](UpdaterTest& t) {
         t.publish("0.1.8", testing::tree_entries("0.1.8"), false, &shared_->other_keys);
       }},
      {"truncated download",
       [](UpdaterTest& t) { t.set_routes(R"({"/brisel-0.1.8.tar.gz": {"truncate": 100}})"); }},
      {"package missing", [](UpdaterTest& t) { fs::remove(t.www_ / "brisel-0.1.8.tar.gz"); }},
      {"signed package with a dot-dot entry",
       [](UpdaterTest& t) {
         t.publish(
             "0.1.8",
             R"([{"name": "Brisel/brisel", "data": "x"}, {"name": "Brisel/../../evil", "data": "x"}])");
       }},
      {"signed package with an absolute entry",
       [](UpdaterTest& t) {
         t.publish("0.1.8", R"([{"name": "/tmp/brisel-update-evil", "data": "x"}])");
       }},
      {"signed package with an escaping link",
       [](UpdaterTest& t) {
         t.publish("0.1.8", R"([{"name": "Brisel/brisel", "data": "x"},
                                {"name": "Brisel/node", "type": "symlink", "target": "../../evil"}])");
       }},
      {"signed package without the executable",
       [](UpdaterTest& t) { t.publish("0.1.8", R"([{"name": "Brisel/node", "data": "x"}])"); }},
      {"signed package whose executable lacks its run bit",
       [](UpdaterTest& t) {
         t.publish("0.1.8", R"([{"name": "Brisel/brisel", "path": ")" +
                                testing::fake_executable("0.1.8").string() +
                                R"(", "mode": 420}, {"name": "Brisel/node", "data": "x"}])");
       }},
      {"signed package whose executable is for another machine",
       [](UpdaterTest& t) {
         std::string program = testing::read_file(testing::fake_executable("0.1.8"));
    // e_machine (little-endian): aarch64's on x86-64, x86-64's elsewhere.
#if defined(__x86_64__)
         program[18] = static_cast<char>(183);
#else
         program[18] = 62;
#endif
         program[19] = 0;
         write_file(t.dir_.path() / "other-machine", program);
         t.publish("0.1.8", R"([{"name": "Brisel/brisel", "path": ")" +
                                (t.dir_.path() / "other-machine").string() +
                                R"(", "mode": 493}, {"name": "Brisel/node", "data": "x"}])");
       }},
      {"signed package whose executable is a script",
       [](UpdaterTest& t) {
         t.publish(
             "0.1.8",
             R"([{"name": "Brisel/brisel", "data": "#!/bin/sh\necho 0.1.8 executable\n", "mode": 493}])");
       }},
      {"signed package whose executable is a link",
       [](UpdaterTest& t) {
         t.publish(
             "0.1.8",
             R"([{"name": "Brisel/real", "path": ")" + testing::fake_executable("0.1.8").string() +
                 R"(", "mode": 493}, {"name": "Brisel/brisel", "type": "symlink", "target": "real"}])");
       }},
      {"signed file that is not an archive",
       [](UpdaterTest& t) {
         t.publish("0.1.8");
         auto package = t.www_ / "brisel-0.1.8.tar.gz";
         testing::write_file(package, "not an archive");
         t.write_manifest(
             R"({"version": "0.1.8", "url": ")" + t.server_->url("/brisel-0.1.8.tar.gz") +
             R"(", "signature": ")" +
             testing::base64(shared_->keys.sign(package, false, release_comment("0.1.8"))) +
             R"("})");
       }},
  };
  for (const auto& c : cases) {
    publish("0.1.8");
    auto u = updater();
    auto offer = u.check();
    ASSERT_TRUE(offer && offer->has_value()) << c.what;
    c.spoil(*this);
    // The offer as the spoiler now publishes it (a check may refuse some already).
    EXPECT_FALSE(u.download_and_install(published_offer())) << c.what;
    expect_installed("0.1.7");
    EXPECT_FALSE(fs::exists(dir_.path() / "evil")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/brisel-update-evil")) << c.what;
    set_routes("{}");
  }
}

// A genuinely signed package is offered and installed only as the version and for the platform
// its signature names; anything else is refused before the package is even fetched.
TEST_F(UpdaterTest, ASignatureThatDoesNotNameTheOfferedVersionAndPlatformIsRefused) {
  struct Case {
    const char* what;
    std::string offered;  // the manifest's version
    std::string signed_version;
    std::string trusted_comment;
  };
  const Case cases[] = {
      {"older release offered as newer", "9.9.9", "0.1.5", release_comment("0.1.5")},
      {"release offered under a neighbouring version", "0.1.8", "0.1.8-rc.1",
       release_comment("0.1.8-rc.1")},
      {"release signed for another platform", "0.1.8", "0.1.8", "brisel 0.1.8 darwin-aarch64"},
      {"no platform", "0.1.8", "0.1.8", "brisel 0.1.8"},
      {"another product", "0.1.8", "0.1.8", "other 0.1.8 linux-x86_64"},
      {"minisign's own comment", "0.1.8", "0.1.8",
       "timestamp:1765843200\tfile:brisel-0.1.8.tar.gz\thashed"},
      {"free text", "0.1.8", "0.1.8", "test package"},
      {"trailing text", "0.1.8", "0.1.8", "brisel 0.1.8 linux-x86_64 extra"},
      {"double space", "0.1.8", "0.1.8", "brisel  0.1.8 linux-x86_64"},
      {"capitalised", "0.1.8", "0.1.8", "Brisel 0.1.8 linux-x86_64"},
  };
  for (const auto& c : cases) {
    publish_as(c.offered, c.signed_version, testing::tree_entries(c.signed_version),
               c.trusted_comment);
    auto u = updater();
    EXPECT_FALSE(u.check()) << c.what;                                  // not offered
    EXPECT_FALSE(u.download_and_install(published_offer())) << c.what;  // nor installed when asked
    expect_installed("0.1.7");
    auto requests = server_->requests();
    EXPECT_EQ(
        std::count(requests.begin(), requests.end(), "/brisel-" + c.signed_version + ".tar.gz"), 0)
        << c.what;
  }
  // The release tool's form for this version and platform installs.
  publish("0.1.8");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  auto status = updater().download_and_install(**offer);
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
}

// A manifest whose package could never be installed is a failed check, not an offer.
TEST_F(UpdaterTest, AnOfferThatCannotBeInstalledIsAFailedCheck) {
  publish("0.1.8");
  std::string good = testing::read_file(www_ / "updates/latest.json");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string url = server_->url("/brisel-0.1.8.tar.gz");
  const std::pair<const char*, std::string> cases[] = {
      {"plain http package", replaced(url, "http" + url.substr(5))},
      {"relative package address", replaced(url, "/brisel-0.1.8.tar.gz")},
      {"signature not base64", replaced(R"("signature": ")", R"("signature": "!!)")},
      {"signature of another format",
       replaced(R"("signature": ")",
                R"("signature": ")" + testing::base64("untrusted comment: x\nnot a signature\n") +
                    R"(", "x": ")")},
  };
  for (const auto& [what, manifest] : cases) {
    write_manifest(manifest);
    EXPECT_FALSE(updater().check()) << what;
  }
  write_manifest(good);
  EXPECT_TRUE(updater().check());
}

// Bounds from below and in total: a server that sends too slowly, or never finishes, is dropped
// long before it would close the connection itself (120 s), and the next check works.
TEST_F(UpdaterTest, ATricklingManifestOrPackageIsAbandoned) {
  using Clock = std::chrono::steady_clock;
  publish("0.1.8");
  const auto server_gives_up = std::chrono::seconds(60);  // half the server's own trickle time

  set_routes(R"({"/updates/latest.json": {"trickle": 2}})");  // below the minimum rate
  auto start = Clock::now();
  EXPECT_FALSE(updater().check());
  EXPECT_LT(Clock::now() - start, server_gives_up);

  // Above the minimum rate, but a manifest of almost 1 MiB would take a minute: the deadline ends
  // it.
  std::string manifest = testing::read_file(www_ / "updates/latest.json");
  manifest.insert(manifest.rfind('}'), R"(, "padding": ")" + std::string(1000000, 'x') + "\"");
  write_manifest(manifest);
  set_routes(R"({"/updates/latest.json": {"trickle": 16384}})");
  start = Clock::now();
  EXPECT_FALSE(updater().check());
  EXPECT_LT(Clock::now() - start, server_gives_up);

  publish("0.1.8");
  set_routes(R"({"/brisel-0.1.8.tar.gz": {"trickle": 2}})");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  start = Clock::now();
  EXPECT_FALSE(updater().download_and_install(**offer));
  EXPECT_LT(Clock::now() - start, server_gives_up);
  expect_installed("0.1.7");

  // A slow but steady download, above the minimum rate, finishes.
  set_routes(R"({"/brisel-0.1.8.tar.gz": {"trickle": 8192}})");
  auto status = updater().download_and_install(**offer);
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
}

// The link check follows the package's own links: a chain of links that each look harmless can
// still lead out of the tree.
TEST_F(UpdaterTest, ALinkChainThatLeavesTheTreeIsRefused) {
  publish("0.1.8", R"([{"name": "Brisel/brisel", "data": "x", "mode": 493},
                       {"name": "Brisel/d/", "type": "dir"},
                       {"name": "Brisel/d/up", "type": "symlink", "target": ".."},
                       {"name": "Brisel/esc", "type": "symlink", "target": "d/up/../.."}])");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_FALSE(updater().download_and_install(**offer));
  expect_installed("0.1.7");
}

// The tree is found through a symbolic link in its path: the install works on the real folder.
TEST_F(UpdaterTest, AnInstallFolderReachedThroughALinkInstallsNormally) {
  fs::create_symlink(install_dir_.parent_path(), dir_.path() / "app-link");
  publish("0.1.8");
  auto s = settings();
  s.install_dir = dir_.path() / "app-link" / "Brisel";
  auto u = obtain_helper(s);
  ASSERT_TRUE(u);
  auto offer = u->check();
  ASSERT_TRUE(offer && offer->has_value());
  auto status = u->download_and_install(**offer);
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
  EXPECT_EQ(testing::run_output({u->executable().string()}), "0.1.8 executable\n");
}

// What a failed or interrupted install left beside the tree is gone after the next install, which
// itself leaves nothing, whether it fails or succeeds.
TEST_F(UpdaterTest, TheNextInstallSweepsWhatEarlierOnesLeft) {
  auto leave_debris = [&] {
    fs::create_directories(dir_.path() / "app/.Brisel.staging-Ab12Cd/resources");
    write_file(dir_.path() / "app/.Brisel.staging-Ab12Cd/brisel", "half a tree");
    fs::create_directory(dir_.path() / "app/.Brisel.staging-Ef34Gh");
    write_file(dir_.path() / "app/.Brisel.download-Ij56Kl", "part of a package");
  };
  publish("0.1.8");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());

  // A failed swap, after earlier debris.
  leave_debris();
  auto s = settings();
  s.swap.exchange = [](const fs::path&, const fs::path&) -> Status {
    return Error{"injected: read-only"};
  };
  auto failing = Updater::create(s);
  ASSERT_TRUE(failing);
  EXPECT_FALSE(failing->download_and_install(**offer));
  expect_installed("0.1.7");

  // A successful install, after earlier debris.
  leave_debris();
  auto status = updater().download_and_install(**offer);
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
}

// Another tree's temporary objects, and names that merely look alike, are not ours to remove.
TEST_F(UpdaterTest, TheSweepRemovesOnlyThisTreesDebris) {
  const char* kept[] = {".Other.staging-Ab12Cd", ".Brisel.staging-toolong1", ".Brisel.staging-",
                        "Brisel.staging-Ab12Cd", ".Brisel.backup-Ab12Cd"};
  for (const char* name : kept) fs::create_directory(dir_.path() / "app" / name);
  fs::create_directory(dir_.path() / "app/.Brisel.staging-Ab12Cd");
  ASSERT_TRUE(sweep_install_debris(install_dir_));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "app"))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back("Brisel");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(UpdaterTest, AFailureAfterTheSwapPutsTheOldTreeBack) {
  publish("0.1.8");
  auto s = settings();
  s.swap.after_exchange = [](const fs::path&) -> Status { return Error{"injected"}; };
  auto u = Updater::create(s);
  ASSERT_TRUE(u);
  auto offer = u->check();
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_FALSE(u->download_and_install(**offer));
  expect_installed("0.1.7");
}

// Short bursts between long pauses, below the floor on average: a rate check that looks only at
// the last few seconds is reset by every burst and never ends such a transfer. Here the window
// is 10 s (30 s in the program) and the server sends 24 KiB every 8 s (3 KiB/s; the floor is
// 4 KiB/s) for 100 s.
TEST_F(UpdaterTest, ABurstingPackageBelowTheFloorIsAbandoned) {
  using Clock = std::chrono::steady_clock;
  std::string entries = testing::tree_entries("0.1.8");
  entries.insert(entries.rfind(']'), R"(, {"name": "Brisel/resources/noise", "random": 524288})");
  publish("0.1.8", entries);
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  set_routes(R"({"/brisel-0.1.8.tar.gz": {"burst": 24576, "every": 8, "seconds": 100}})");
  auto s = settings();
  s.fetch.limits.low_speed_seconds = 10;
  auto u = obtain_helper(s);
  ASSERT_TRUE(u);
  auto start = Clock::now();
  auto status = u->download_and_install(**offer);
  auto elapsed = Clock::now() - start;
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("fewer than 4096 bytes a second over 10 s"), std::string::npos)
      << status.error();
  EXPECT_LT(elapsed, std::chrono::seconds(50));  // half the time the server would go on
  expect_installed("0.1.7");
}

// Under the usual limit of 1024 open files, nothing deep is left behind: a refused package with
// a 3000-deep chain, debris of that depth from an earlier install, and an installed tree of that
// depth replaced by an update.
TEST_F(UpdaterTest, DeepTreesLeaveNothingBehindUnderTheUsualOpenFileLimit) {
  testing::OpenFileLimit limit(1024);
  std::string chain = "Brisel";
  for (int i = 0; i < 3000; ++i) chain += "/d";
  publish("0.1.8", R"([{"name": ")" + chain + R"(/bottom", "data": "x"},
                       {"name": "Brisel/brisel", "path": ")" +
                       testing::fake_executable("0.1.8").string() + R"(", "mode": 493}])");
  auto status = updater().download_and_install(published_offer());
  EXPECT_FALSE(status);
  expect_installed("0.1.7");

  testing::make_deep_chain(install_dir_.parent_path() / ".Brisel.staging-Ab12Cd", 3000);
  testing::make_deep_chain(install_dir_ / "resources/deep", 3000);
  publish("0.1.8");
  status = updater().download_and_install(published_offer());
  ASSERT_TRUE(status) << status.error();
  expect_installed("0.1.8");
}

// A first install made by hand may hold a folder without write access (0555). An update run by
// its owner, an unprivileged user, still removes the whole old tree afterwards.
TEST_F(UpdaterTest, AnOldTreeWithAReadOnlyFolderIsRemovedByItsUnprivilegedOwner) {
  constexpr uid_t kNobody = 65534;
  const fs::path locked = install_dir_ / "resources/locked";
  fs::create_directories(locked / "inner");
  write_file(locked / "inner/file", "x");
  publish("0.1.8");
  auto offer = updater().check();
  ASSERT_TRUE(offer && offer->has_value());
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    // The tree and its folder belong to the unprivileged user, who can reach them and the CA.
    for (const auto& entry : fs::recursive_directory_iterator(install_dir_.parent_path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    ASSERT_EQ(::chown(install_dir_.parent_path().c_str(), kNobody, kNobody), 0);
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(shared_->dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  }
  for (const fs::path& folder : {locked / "inner", locked}) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  }
  auto u = updater();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (as_root &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(3);
    }
    auto installed = u.download_and_install(**offer);
    if (!installed)
      std::fprintf(stderr, "install as an unprivileged user: %s\n", installed.error().c_str());
    ::_exit(installed ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  expect_installed("0.1.8");
}

TEST_F(UpdaterTest, UnusableSettingsGiveNoUpdater) {
  struct Case {
    const char* what;
    std::function<void(UpdaterSettings&)> change;
  };
  const Case cases[] = {
      {"empty key", [](UpdaterSettings& s) { s.public_key_base64.clear(); }},
      {"malformed key",
       [](UpdaterSettings& s) {
         s.public_key_base64 = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
       }},
      {"http endpoint",
       [](UpdaterSettings& s) { s.endpoint = "http://127.0.0.1:1/updates/latest.json"; }},
      {"no endpoint", [](UpdaterSettings& s) { s.endpoint.clear(); }},
      {"running version not semver", [](UpdaterSettings& s) { s.running_version = "0.1"; }},
      {"relative install folder", [](UpdaterSettings& s) { s.install_dir = "Brisel"; }},
  };
  for (const auto& c : cases) {
    auto s = settings();
    c.change(s);
    EXPECT_FALSE(Updater::create(s)) << c.what;
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST(UpdaterSettingsTest, TheEndpointIsTheManifestOnTheDownloadHost) {
  auto endpoint = manifest_endpoint("downloads.example.org");
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(*endpoint, "https://downloads.example.org/updates/latest.json");
  EXPECT_TRUE(manifest_endpoint("127.0.0.1:8443"));
  for (const char* host : {"", "evil.org/path?", "user@host", "host/", "a b"}) {
    EXPECT_FALSE(manifest_endpoint(host)) << host;
  }
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(build_platform_key(), "linux-x86_64");
#endif
}

TEST(UpdaterSettingsTest, TheProgramsSettingsComeFromTheBuildAndTheExecutablesFolder) {
  auto s = production_updater_settings();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->endpoint,
            "https://" + std::string(build_settings::kDownloadHost) + "/updates/latest.json");
  EXPECT_EQ(s->running_version, "0.1.7");
  EXPECT_EQ(s->public_key_base64, build_settings::kUpdatePublicKey);
  EXPECT_EQ(s->install_dir, fs::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(s->executable_name, "update_tests");
  EXPECT_FALSE(s->ca_file);  // the system's trust store
  // The built-in key is absent or usable; without one there is no updater, and no helper ever
  // runs.
  const bool has_key = !build_settings::kUpdatePublicKey.empty();
  EXPECT_EQ(parse_public_key_base64(build_settings::kUpdatePublicKey).ok(), has_key);
  EXPECT_EQ(obtain_updater().ok(), has_key);
}

}  // namespace
}  // namespace brisel::update
