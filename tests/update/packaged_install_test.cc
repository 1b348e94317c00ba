#include "update/packaged_install.h"

#include <gtest/gtest.h>

#include <string>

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
      {"/opt/windowsapps/brisel", false},            // forward slashes are not the marker
      {"C:\\WindowsApps", false},                    // no closing backslash
      {"C:\\WindowsAppsX\\brisel.exe", false},
      {"C:\\Windows Apps\\brisel.exe", false},
      // A byte sequence that is not UTF-8 inside the word breaks it.
      {std::string("C:\\Windows\xc3" "Apps\\x"), false},
      // U+0130 lower-cases to "i" and a combining dot: no longer the word.
      {"C:\\W\xc4\xb0NDOWSAPPS\\x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_packaged_install_path(c.path), c.packaged) << "path: " << c.path;
  }
}

TEST(PackagedInstallTest, ThisTestProgramIsNotAPackagedInstall) { EXPECT_FALSE(is_packaged_install()); }

}  // namespace
}  // namespace brisel::update
