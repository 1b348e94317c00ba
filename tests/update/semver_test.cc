/*
 * Checks how version texts are parsed and ordered, through parse_semver, compare_precedence and
 * is_newer. The first test only asks whether a text parses. The later ones parse, stop at an
 * ASSERT if that fails, and only then dereference the results to compare them. No state is shared
 * between the tests, so they can run in any order.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

namespace brisel::update {
namespace {

TEST(SemVerTest, ParsesValidVersionsAndRefusesInvalidOnes) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The two long numbers mark the upper bound of a version number: 18446744073709551615 is 2^64 -
  // 1 and must parse, while one more must be refused and not wrap round to 0.
  const Case cases[] = {
      {"0.1.7", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true},
      {"1.0.0-x.7.z.92", true},
      {"1.0.0+20130313144700", true},
      {"1.0.0-beta+exp.sha.5114f85", true},
      {"1.0.0-x-y-z.--", true},
      {"18446744073709551615.0.0", true},
      {"", false},
      {"1", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"v1.2.3", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.03", false},
      {"1.2.3-", false},
      {"1.2.3-01", false},
      {"1.2.3-a..b", false},
      {"1.2.3+", false},
      {"1.2.3+a..b", false},
      {"1.2.3-a_b", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"-1.2.3", false},
      {"18446744073709551616.0.0", false},
      {"1.2.3-alpha+b+c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << "input: \"" << c.text << "\"";
  }
  // Build metadata may have leading zeros; pre-release numbers may not.
  EXPECT_TRUE(parse_semver("1.2.3+001"));
  EXPECT_FALSE(parse_semver("1.2.3-001"));
}

TEST(SemVerTest, PrecedenceFollowsTheOrderOfSemverOrg) {
  // Each is lower than the next.
  const char* ascending[] = {"0.1.7-rc.1",  "0.1.7",         "0.1.8-alpha",
                             "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
  // Compares neighbours only: the 15 entries give 14 pairs, and i + 1 stays within the array.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = parse_semver(ascending[i]);
    auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_TRUE(is_newer(*higher, *lower))
        << ascending[i + 1] << " should be newer than " << ascending[i];
    // The reverse question catches an is_newer that answers true for unequal versions whatever
    // their order.
    EXPECT_FALSE(is_newer(*lower, *higher))
        << ascending[i] << " should not be newer than " << ascending[i + 1];
  }
}

TEST(SemVerTest, BuildMetadataIsIgnoredAndLongNumericIdentifiersCompareAsNumbers) {
  auto a = parse_semver("0.1.8+build.1");
  auto b = parse_semver("0.1.8+build.2");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::equal);
  EXPECT_FALSE(is_newer(*b, *a));

  // Both numbers are too large for 64 bits, yet must parse. Compared as text, the smaller one
  // would win, because "9" sorts after "1".
  auto small = parse_semver("1.0.0-rc.99999999999999999999999");
  auto large = parse_semver("1.0.0-rc.100000000000000000000000");
  ASSERT_TRUE(small && large);
  EXPECT_TRUE(is_newer(*large, *small));
}

TEST(SemVerTest, OnlyStrictlyNewerThanTheRunningVersionIsAnOffer) {
  auto running = parse_semver("0.1.7");
  ASSERT_TRUE(running);
  // 0.1.7-rc.1 is a pre-release of the running 0.1.7 and so lower, while 0.1.8-beta is higher
  // because 8 > 7 decides before the pre-release part counts.
  const std::pair<const char*, bool> cases[] = {
      {"0.1.8", true},  {"0.2.0", true},       {"1.0.0", true},         {"0.1.7", false},
      {"0.1.6", false}, {"0.1.7-rc.1", false}, {"0.1.7+build9", false}, {"0.1.8-beta", true},
  };
  for (const auto& [text, newer] : cases) {
    auto offered = parse_semver(text);
    ASSERT_TRUE(offered) << text;
    EXPECT_EQ(is_newer(*offered, *running), newer) << "offered: " << text;
  }
}

}  // namespace
}  // namespace brisel::update
