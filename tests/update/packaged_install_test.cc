#include "update/packaged_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace brisel::update {
namespace {

TEST(PackagedInstallTest, DetectsAWindowsAppsFolderInAnyCase) {
  struct Case {
    std::string path;
    bool packaged;
  };
  const Case cases[] = {
      {"C:\\Program Files\\WindowsApps\\Brisel_0.1.7_x64\\brisel.exe", true},
      {"C:\\PROGRAM FILES\\WINDOWSAPPS\\X", true},
      {"c:\\program files\\windowsapps\\x", true},
      {"D:\\WiNdOwSaPpS\\brisel.exe", true},
      // Non-ASCII upper-case letters elsewhere in the path are lower-cased too; the match holds.
      {"C:\\ÜBER\\ÆØÅ\\WINDOWSAPPS\\ΣΑΣ\\brisel.exe", true},
      // Invalid UTF-8 around the marker becomes U+FFFD and does not hide it.
      {std::string("C:\\\xff\xfe\\WindowsApps\\\x80x"), true},
      {"C:\\Program Files\\Brisel\\brisel.exe", false},
      {"/Applications/Brisel.app/Contents/MacOS/brisel", false},
      {"/opt/windowsapps/brisel", false},  // forward slashes are not the marker
      {"C:\\WindowsApps", false},          // no closing backslash
      {"C:\\WindowsAppsX\\brisel.exe", false},
      {"C:\\Windows Apps\\brisel.exe", false},
      // A byte sequence that is not UTF-8 inside the word breaks it.
      {std::string("C:\\Windows\xc3"
                   "Apps\\x"),
       false},
      // U+0130 lower-cases to "i" and a combining dot: no longer the word.
      {"C:\\W\xc4\xb0NDOWSAPPS\\x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_packaged_install_path(c.path), c.packaged) << "path: " << c.path;
  }
}

TEST(PackagedInstallTest, APackageManagersTreeOrAFolderTheUserCannotWriteIsAPackagedInstall) {
  struct Case {
    const char* what;
    std::string path;
    bool folder_writable;
    PackagedInstall expected;
  };
  const Case cases[] = {
      // The package's own tree: packaged even for a user (root) who could write there.
      {"owned /opt tree", "/opt/brisel/brisel", true, PackagedInstall::manager},
      {"owned /opt tree, read-only", "/opt/brisel/brisel", false, PackagedInstall::manager},
      {"tree under /usr", "/usr/lib/brisel/brisel", true, PackagedInstall::manager},
      {"read-only install folder", "/srv/apps/Brisel/brisel", false, PackagedInstall::manager},
      {"writable user tree", "/home/ann/Apps/Brisel/brisel", true, PackagedInstall::none},
      {"writable tree beside /opt/brisel", "/opt/brisel-nightly/brisel", true,
       PackagedInstall::none},
      {"writable tree named usr", "/home/ann/usr/Brisel/brisel", true, PackagedInstall::none},
      {"MSIX", "C:\\Program Files\\WindowsApps\\Brisel_x64\\brisel.exe", true,
       PackagedInstall::msix},
      {"MSIX, read-only", "C:\\Program Files\\WINDOWSAPPS\\Brisel_x64\\brisel.exe", false,
       PackagedInstall::msix},
      {"MSIX marker with forward slashes", "/opt/windowsapps/brisel", true, PackagedInstall::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(packaged_install_of(c.path, c.folder_writable), c.expected)
        << c.what << ": " << c.path;
  }
}

// Run as is, this program is no packaged install. The next test runs a copy of it from a folder
// whose name holds "\WindowsApps\" (a legal file name here) and sets the variable below.
TEST(PackagedInstallTest, TheRunningExecutablesPathIsTested) {
  EXPECT_EQ(is_packaged_install(), std::getenv("BRISEL_TEST_EXPECT_PACKAGED") != nullptr);
}

// A copy in a folder this user cannot write to: root writes anywhere, so as root the copy runs as
// the unprivileged user nobody.
TEST(PackagedInstallTest, ACopyInAFolderTheUserCannotWriteIsAPackagedInstall) {
  testing::TempDir dir;
  auto folder = dir.path() / "Brisel";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file("/proc/self/exe", folder / "update_tests");
  using std::filesystem::perms;
  const auto read_and_enter = perms::owner_read | perms::owner_exec | perms::group_read |
                              perms::group_exec | perms::others_read | perms::others_exec;
  std::filesystem::permissions(folder / "update_tests", read_and_enter);
  std::filesystem::permissions(folder, read_and_enter);
  std::filesystem::permissions(dir.path(), read_and_enter | perms::owner_write);
  std::vector<std::string> command = {
      (folder / "update_tests").string(),
      "--gtest_filter=PackagedInstallTest.TheRunningExecutablesPathIsTested"};
  if (::geteuid() == 0) {
    command.insert(command.begin(),
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ::setenv("BRISEL_TEST_EXPECT_PACKAGED", "1", 1);
  int status = testing::run(command);
  ::unsetenv("BRISEL_TEST_EXPECT_PACKAGED");
  std::filesystem::permissions(folder, perms::owner_all);
  EXPECT_EQ(status, 0);
}

TEST(PackagedInstallTest, ACopyRunFromAWindowsAppsFolderIsAPackagedInstall) {
  testing::TempDir dir;
  auto folder = dir.path() / "C:\\Program Files\\WINDOWSAPPS\\Brisel_x64";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file("/proc/self/exe", folder / "update_tests");
  std::filesystem::permissions(folder / "update_tests", std::filesystem::perms::owner_all);
  ::setenv("BRISEL_TEST_EXPECT_PACKAGED", "1", 1);
  int status =
      testing::run({(folder / "update_tests").string(),
                    "--gtest_filter=PackagedInstallTest.TheRunningExecutablesPathIsTested"});
  ::unsetenv("BRISEL_TEST_EXPECT_PACKAGED");
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace brisel::update
