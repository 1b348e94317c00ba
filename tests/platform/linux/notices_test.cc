// What names the program on the desktop: its own icons for the tray item and the notices, and a
// notice's body, never empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/app/desktop_notifier.h"
#include "platform/linux/toolkit/own_icons.h"
#include "temp_dir.h"

namespace brisel::platform::linux_backend {
namespace {

void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "png";
}

TEST(NoticeBody, ABlankBodyIsTheSummary) {
  struct Case {
    const char* summary;
    const char* body;
    const char* sent;
  };
  const Case cases[] = {
      {"The agent stopped", "It was ended by signal 9.", "It was ended by signal 9."},
      {"The agent is answering again", "", "The agent is answering again"},
      {"The agent is answering again", " \n\t", "The agent is answering again"},
      {"", "a body", "a body"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(notice_body(c.summary, c.body), c.sent) << c.body;
}

TEST(OwnIcons, TheProgramsOwnPictureFirstThenTheTheme) {
  const testing::TempDir dir;
  const std::filesystem::path resources = dir.path() / "resources";
  const std::string id = "com.brisel.desktop";
  const std::filesystem::path apps = resources / "icons" / "hicolor";

  // Nothing of its own: the theme's name where the theme holds it, else nothing.
  EXPECT_EQ(notice_icon(resources, id, true), id);
  EXPECT_EQ(notice_icon(resources, id, false), "");
  EXPECT_EQ(notice_icon(std::nullopt, id, true), id);
  EXPECT_EQ(own_icon_theme(resources, id), std::nullopt);
  EXPECT_EQ(own_icon_theme(std::nullopt, id), std::nullopt);

  // A small picture only: that one; then a larger one, up to 128 pixels, is preferred.
  touch(apps / "22x22" / "apps" / (id + ".png"));
  EXPECT_EQ(notice_icon(resources, id, true),
            "file://" + (apps / "22x22/apps" / (id + ".png")).string());
  touch(apps / "512x512" / "apps" / (id + ".png"));
  touch(apps / "128x128" / "apps" / (id + ".png"));
  EXPECT_EQ(notice_icon(resources, id, false),
            "file://" + (apps / "128x128/apps" / (id + ".png")).string());
  EXPECT_EQ(own_icon_theme(resources, id), resources / "icons");

  // Another name, a name that would leave the folder, a folder where the file should be: none.
  EXPECT_EQ(own_icon_theme(resources, "other"), std::nullopt);
  EXPECT_EQ(own_icon_theme(resources, "../" + id), std::nullopt);
  EXPECT_EQ(own_icon_theme(resources, ""), std::nullopt);
  std::filesystem::create_directories(apps / "64x64" / "apps" / "folder.png");
  EXPECT_EQ(own_icon_theme(resources, "folder"), std::nullopt);
}

}  // namespace
}  // namespace brisel::platform::linux_backend
