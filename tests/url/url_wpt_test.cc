// Every case of the web-platform-tests' urltestdata.json: failures must fail, successes must
// serialise every component exactly as given.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "url/url.h"
#include "wpt_data.h"

namespace brisel::url {
namespace {

std::vector<testing::WptCase> url_cases() {
  return testing::wpt_cases("urltestdata.json");
}

class UrlTestData : public ::testing::TestWithParam<testing::WptCase> {};

TEST_P(UrlTestData, ParsesAsExpected) {
  const nlohmann::json& expected = GetParam().data;
  const std::string input = expected["input"].get<std::string>();
  SCOPED_TRACE("input " + expected["input"].dump() + " base " + expected["base"].dump());

  // Stays empty when the entry's base is null, and the input must then parse as an absolute URL by
  // itself.
  std::optional<Url> base;
  if (expected["base"].is_string()) {
    base = parse(expected["base"].get<std::string>());
    ASSERT_TRUE(base.has_value()) << "the base does not parse";
  }
  // The pointer refers to the local optional, which outlives the call; nullptr means no base.
  const std::optional<Url> url = parse(input, base ? &*base : nullptr);
  // Entries that should parse may lack this key, so it defaults to false. The return below
  // matters, as failure entries have no components to compare.
  if (expected.value("failure", false)) {
    // The streamed message is evaluated only if the expectation fails, which is just when url
    // holds a value to dereference.
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << "failed to parse";
  EXPECT_EQ(url->href(), expected["href"].get<std::string>());
  // Not every entry gives an origin, and reading a missing key from const JSON is undefined, so it
  // is compared only where present.
  if (expected.contains("origin")) {
    EXPECT_EQ(url->origin(), expected["origin"].get<std::string>());
  }
  // Unlike scheme(), this form includes the trailing colon, as in "http:".
  EXPECT_EQ(url->protocol(), expected["protocol"].get<std::string>());
  EXPECT_EQ(url->username(), expected["username"].get<std::string>());
  EXPECT_EQ(url->password(), expected["password"].get<std::string>());
  EXPECT_EQ(url->host(), expected["host"].get<std::string>());
  EXPECT_EQ(url->hostname(), expected["hostname"].get<std::string>());
  EXPECT_EQ(url->port(), expected["port"].get<std::string>());
  EXPECT_EQ(url->pathname(), expected["pathname"].get<std::string>());
  EXPECT_EQ(url->search(), expected["search"].get<std::string>());
  EXPECT_EQ(url->hash(), expected["hash"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, ::testing::ValuesIn(url_cases()),
                         testing::wpt_case_name);

TEST(UrlTestDataFile, HoldsTheWholeSuite) {
  // Guards against a truncated or unreadable copy silently running no cases.
  EXPECT_GT(url_cases().size(), 800u);
}

}  // namespace
}  // namespace brisel::url
