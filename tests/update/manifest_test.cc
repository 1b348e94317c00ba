/*
 * Feeds JSON texts to parse_manifest with one fixed platform key and checks the fields it returns
 * or that it refuses. A package comes from the entry for that key when "platforms" is present, and
 * from the top level otherwise. Whatever is malformed, missing or of the wrong type has to come
 * back as an error value, not as a partly filled manifest.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace brisel::update {
namespace {

constexpr const char* kPlatform = "linux-x86_64";

TEST(ManifestTest, ReadsThisPlatformsPackageOrTheTopLevelOne) {
  // The other platform's package comes first, so taking the first entry instead of looking up the
  // key would return the mac URL.
  auto with_platforms = parse_manifest(R"({
      "version": "0.1.8", "notes": "Fixes", "pub_date": "2026-12-01T10:00:00Z",
      "platforms": {
        "darwin-aarch64": {"url": "https://x/mac.tar.gz", "signature": "MAC"},
        "linux-x86_64": {"url": "https://x/linux.tar.gz", "signature": "LINUX"}
      }})",
                                       kPlatform);
  // Stops the test on an error, because the lines below dereference the result.
  ASSERT_TRUE(with_platforms) << with_platforms.error();
  EXPECT_EQ(with_platforms->version, "0.1.8");
  EXPECT_EQ(with_platforms->notes, "Fixes");
  EXPECT_EQ(with_platforms->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(with_platforms->url, "https://x/linux.tar.gz");
  EXPECT_EQ(with_platforms->signature, "LINUX");

  auto top_level = parse_manifest(
      R"({"version": "1.0.0-rc.1", "url": "https://x/p.tar.gz", "signature": "S"})", kPlatform);
  ASSERT_TRUE(top_level) << top_level.error();
  EXPECT_EQ(top_level->version, "1.0.0-rc.1");
  EXPECT_EQ(top_level->url, "https://x/p.tar.gz");
  EXPECT_EQ(top_level->signature, "S");
  // A missing "notes" reads as an empty string and is no error; "pub_date" may be left out as
  // well.
  EXPECT_EQ(top_level->notes, "");
}

TEST(ManifestTest, MalformedOrPartialManifestsAreErrors) {
  // Optional fields are still checked when present: numeric notes or an array as the date fails
  // the whole manifest. An empty version or signature counts as missing, and text after the
  // closing brace is refused too.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      "\"0.1.8\"",
      R"({"version": "0.1.8", "url": "https://x/p"})",  // no signature
      R"({"version": "0.1.8", "signature": "S"})",      // no url
      R"({"url": "https://x/p", "signature": "S"})",    // no version
      R"({"version": "", "url": "https://x/p", "signature": "S"})",
      R"({"version": "v0.1.8", "url": "https://x/p", "signature": "S"})",  // not semver
      R"({"version": "0.1", "url": "https://x/p", "signature": "S"})",
      R"({"version": 18, "url": "https://x/p", "signature": "S"})",
      R"({"version": "0.1.8", "url": 5, "signature": "S"})",
      R"({"version": "0.1.8", "url": "https://x/p", "signature": ""})",
      R"({"version": "0.1.8", "url": "https://x/p", "signature": "S", "notes": 3})",
      R"({"version": "0.1.8", "url": "https://x/p", "signature": "S", "pub_date": []})",
      R"({"version": "0.1.8", "platforms": []})",
      R"({"version": "0.1.8", "platforms": {}})",  // no package for us
      R"({"version": "0.1.8", "platforms": {"darwin-aarch64": {"url": "https://x", "signature": "S"}}})",
      R"({"version": "0.1.8", "platforms": {"linux-x86_64": "https://x"}})",
      R"({"version": "0.1.8", "platforms": {"linux-x86_64": {"url": "https://x"}}})",
      // "platforms" present but without us: the top-level package is not a fallback.
      R"({"version": "0.1.8", "url": "https://x/p", "signature": "S", "platforms": {}})",
      R"({"version": "0.1.8", "url": "https://x/p", "signature": "S"} trailing)",
  };
  for (const char* text : cases) {
    auto manifest = parse_manifest(text, kPlatform);
    EXPECT_FALSE(manifest) << "input: " << text;
  }
}

TEST(ManifestTest, InvalidUtf8AndDeepNestingAreErrorsNotCrashes) {
  // The byte 0xFF never occurs in valid UTF-8. It sits inside the version string, so the JSON
  // structure around it is intact.
  EXPECT_FALSE(parse_manifest(
      "{\"version\": \"0.1.8\xff\", \"url\": \"https://x\", \"signature\": \"S\"}", kPlatform));
  // A parser that recursed once per bracket without a limit could exhaust the stack here and end
  // the whole test process, where an error value is expected.
  std::string deep(100000, '[');
  EXPECT_FALSE(parse_manifest(deep, kPlatform));
}

}  // namespace
}  // namespace brisel::update
