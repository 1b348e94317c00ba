// Where the start page's picture is kept, which one stands in for it, and what may be kept.
#include "platform/start_picture_source.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

namespace brisel::platform {
namespace {

TEST(StartPictureSource, NamedByThePagesBytesAndTheScreensScale) {
  const std::map<int, std::string_view> built{{1, "one"}, {2, "two"}};
  const StartPictureSource source =
      start_picture_source("/home/u/.cache", "app.brisel.Brisel", "abc", 2, built);
  // SHA-256 of "abc".
  EXPECT_EQ(source.kept,
            "/home/u/.cache/app.brisel.Brisel/"
            "start-page-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad@2.png");
  EXPECT_EQ(source.built, "two");

  // Another page or another scale: another file, and no picture of the program's own at scale 3.
  const StartPictureSource other = start_picture_source("/c", "id", "abd", 3, built);
  EXPECT_NE(other.kept.filename(), source.kept.filename());
  EXPECT_TRUE(other.built.empty());
}

TEST(StartPictureSource, OnlyTheStartPageOfTheFirstLoadIsKept) {
  const struct {
    unsigned loads;
    std::string_view view;
    bool kept;
  } table[] = {
      {1, "brisel://app/index.html", true},
      {2, "brisel://app/index.html", false},  // a later load: maybe another page's frame
      {1, "http://127.0.0.1:8754/", false},   // an agent's page never reaches the disk
      {1, "", false},
      {0, "brisel://app/index.html", false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(may_keep_start_picture(row.loads, row.view, "brisel://app/index.html"), row.kept)
        << row.loads << " " << row.view;
  }
}

}  // namespace
}  // namespace brisel::platform
