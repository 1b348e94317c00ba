// The autostart entry: where it lives, what it says (valid for desktop-file-validate), and its
// writing and removal; the start in the tray that it asks for.
#include "shell/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace brisel::shell {
namespace {

// A file that cannot be opened gives "" rather than an error, so the comparison with the expected
// content is what fails.
std::string read(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Autostart, TheEntryLivesInTheUsersConfigFolder) {
  struct Case {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    std::optional<std::string> path;
  };
  // An absolute first folder wins. When it is unset, empty or relative, the home folder with
  // "/.config" takes its place, so "relative" with "/home/u" gives a path under /home/u/.config.
  // The home folder must be absolute too, or there is no path at all.
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart/com.brisel.desktop.desktop"},
      {std::nullopt, "/home/u", "/home/u/.config/autostart/com.brisel.desktop.desktop"},
      {"", "/home/u", "/home/u/.config/autostart/com.brisel.desktop.desktop"},
      {"relative", "/home/u", "/home/u/.config/autostart/com.brisel.desktop.desktop"},
      {std::nullopt, "relative", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = autostart_entry_path(c.xdg_config_home, c.home, "com.brisel.desktop");
    EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path)
        << c.xdg_config_home.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
  // The id becomes a file name, so one that would climb out of the autostart folder, or an empty
  // one, gives no path even though both folders are usable.
  EXPECT_EQ(autostart_entry_path("/cfg", "/h", "../x"), std::nullopt);
  EXPECT_EQ(autostart_entry_path("/cfg", "/h", ""), std::nullopt);
}

TEST(Autostart, TheEntryQuotesTheProgramAndIsValid) {
  struct Case {
    const char* executable;
    const char* exec;
  };
  // The third case shows two layers of escaping. Inside the quoted argument a double quote, "$",
  // "`" or backslash takes a backslash before it, and then each backslash is doubled because the
  // value is a desktop-file string. So a double quote ends up behind two backslashes, and one
  // backslash becomes four. A "%" is doubled, as a single one would start a field code.
  const Case cases[] = {
      {"/opt/brisel/brisel", R"(Exec="/opt/brisel/brisel" --start-in-tray)"},
      {"/home/u/My Apps/Brisel/brisel", R"(Exec="/home/u/My Apps/Brisel/brisel" --start-in-tray)"},
      {"/a\"b$c`d\\e%f/brisel", R"(Exec="/a\\"b\\$c\\`d\\\\e%%f/brisel" --start-in-tray)"},
  };
  const testing::TempDir dir;
  for (const Case& c : cases) {
    const Result<std::string> text = autostart_entry(c.executable, "Brisel", "com.brisel.desktop");
    ASSERT_TRUE(text.ok()) << c.executable;
    // The newline on either side makes this match a whole line, not a part of a longer one.
    EXPECT_NE(text->find(std::string("\n") + c.exec + "\n"), std::string::npos) << *text;
    EXPECT_EQ(text->rfind("[Desktop Entry]\nType=Application\nName=Brisel\n", 0), 0u) << *text;
    const std::filesystem::path file = dir.path() / "com.brisel.desktop.desktop";
    ASSERT_TRUE(write_autostart_entry(file, *text).ok());
    // The single quotes keep the path one word for the shell. The tool has to be installed where
    // the test runs: a command that is not found gives a non-zero status as well.
    const std::string validate = "desktop-file-validate '" + file.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << *text;
  }
  // A line break, a tab, a UTF-8 character cut after two of its three bytes, and an empty path:
  // each must be refused, not escaped.
  for (const char* bad : {"/a\nb", "/tab\there", "/cut\xe2\x9a", ""}) {
    EXPECT_FALSE(autostart_entry(bad, "Brisel", "com.brisel.desktop").ok()) << bad;
  }
}

TEST(Autostart, WrittenWholeWithItsFoldersAndRemovedOnce) {
  const testing::TempDir dir;
  // Neither "config" nor "autostart" exists yet, so the first write has to create both.
  const std::filesystem::path entry = dir.path() / "config" / "autostart" / "x.desktop";
  EXPECT_FALSE(autostart_entry_present(entry));
  EXPECT_TRUE(remove_autostart_entry(entry).ok());  // none there: no error
  ASSERT_TRUE(write_autostart_entry(entry, "[Desktop Entry]\n").ok());
  EXPECT_TRUE(autostart_entry_present(entry));
  EXPECT_EQ(read(entry), "[Desktop Entry]\n");
  struct stat info {};
  ASSERT_EQ(stat(entry.c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0644.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_TRUE(write_autostart_entry(entry, "[Desktop Entry]\nName=2\n").ok());  // replaced
  EXPECT_EQ(read(entry), "[Desktop Entry]\nName=2\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left
  EXPECT_TRUE(remove_autostart_entry(entry).ok());
  EXPECT_FALSE(autostart_entry_present(entry));
  // A folder where the entry should be is no entry, and is not removed.
  std::filesystem::create_directories(entry);
  EXPECT_FALSE(autostart_entry_present(entry));
  EXPECT_FALSE(remove_autostart_entry(entry).ok());
  EXPECT_FALSE(write_autostart_entry(entry, "x").ok());
}

TEST(Autostart, TheStartInTrayIsTheOptionBeforeAnyDoubleDash) {
  // Arrays rather than literals, because argv holds pointers to writable characters.
  char program[] = "brisel";
  char option[] = "--start-in-tray";
  char other[] = "--display";
  char dashes[] = "--";
  char* with[] = {program, other, option};
  char* after_dashes[] = {program, dashes, option};
  char* without[] = {program, other};
  EXPECT_TRUE(starts_in_tray(3, with));
  EXPECT_FALSE(starts_in_tray(3, after_dashes));
  EXPECT_FALSE(starts_in_tray(2, without));
  // With a count of zero the null array must not be read.
  EXPECT_FALSE(starts_in_tray(0, nullptr));
}

}  // namespace
}  // namespace brisel::shell
