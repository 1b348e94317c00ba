// How long a hidden window keeps its page: the built-in delay, which a test may only shorten.

#include "shell/page_release_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/app_config.h"

namespace brisel::shell {
namespace {

using std::chrono::milliseconds;

TEST(PageReleaseSetting, TheBuiltInDelayIsMinutes) {
  const milliseconds built_in = app_config().window("main")->window.release_page_after;
  // Durations of different units compare by length, so 300000 milliseconds equal these 5 minutes;
  // the tests below use that number as their limit.
  EXPECT_EQ(built_in, std::chrono::minutes(5));
  const platform::WindowConfig window = window_config(*app_config().window("main"), "x:");
  EXPECT_EQ(window.release_page_after, built_in);
}

TEST(PageReleaseSetting, OnlyShortensTheBuiltInDelay) {
  const milliseconds built_in(300000);
  // The limit itself is accepted, one millisecond more is not. Only plain digits count: a sign, a
  // blank, a unit or a hex prefix refuses the whole text, and so does a number too large to hold.
  const std::pair<const char*, std::optional<long>> table[] = {
      {"3000", 3000L},        {"1", 1L},
      {"300000", 300000L},    {"300001", std::nullopt},  // longer than built in
      {"0", std::nullopt},    {"-5", std::nullopt},
      {"+5", std::nullopt},   {" 5", std::nullopt},
      {"5 ", std::nullopt},   {"5s", std::nullopt},
      {"0x10", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : table) {
    const std::optional<milliseconds> delay = parse_page_release_delay(text, built_in);
    // Asserted, so that the value below is only read where one is expected.
    ASSERT_EQ(delay.has_value(), expected.has_value()) << '"' << text << '"';
    if (delay) {
      EXPECT_EQ(delay->count(), *expected) << text;
    }
  }
}

// The environment belongs to the whole process, so the variable is cleared before the first check
// and again at the end, for the tests that follow.
TEST(PageReleaseSetting, TheEnvironmentShortensItOrIsIgnored) {
  const milliseconds built_in(300000);
  ::unsetenv(kPageReleaseVariable);
  EXPECT_EQ(page_release_setting(built_in), built_in);
  ::setenv(kPageReleaseVariable, "2500", 1);
  EXPECT_EQ(page_release_setting(built_in), milliseconds(2500));
  ::setenv(kPageReleaseVariable, "86400000", 1);
  // A whole day is well formed but longer than the built-in delay, so it is ignored rather than
  // cut down to the limit.
  EXPECT_EQ(page_release_setting(built_in), built_in);
  ::setenv(kPageReleaseVariable, "soon", 1);
  EXPECT_EQ(page_release_setting(built_in), built_in);
  ::unsetenv(kPageReleaseVariable);
}

}  // namespace
}  // namespace brisel::shell
