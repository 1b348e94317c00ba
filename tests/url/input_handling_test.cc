// The input is UTF-8 bytes: invalid sequences read as U+FFFD (one per maximal invalid
// subsequence, as the Encoding Standard decodes), then tabs and newlines are removed, and
// leading/trailing C0 controls and spaces are stripped. The web-platform-tests data holds only
// valid strings, so the byte-level cases are here.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "url/url.h"

namespace brisel::url {
namespace {

using namespace std::string_view_literals;

struct InputCase {
  std::string_view input;
  std::string_view href;  // empty: the parse must fail
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.input));  // escapes the bytes
}

constexpr std::string_view kFffd = "%EF%BF%BD";

const InputCase kCases[] = {
    {"http://example.com/\xFF"sv, "http://example.com/%EF%BF%BD"sv},
    {"http://example.com/\xE2\x82"sv, "http://example.com/%EF%BF%BD"sv},  // truncated at the end
    {"http://example.com/\xE2\x82x"sv, "http://example.com/%EF%BF%BDx"sv},
    // A tab inside an invalid sequence is removed only after decoding, so it still splits it.
    {"http://example.com/\xE2\t\x82\xAC"sv, "http://example.com/%EF%BF%BD%EF%BF%BD%EF%BF%BD"sv},
    {"http://example.com/\xE2\x82\xAC"sv, "http://example.com/%E2%82%AC"sv},
    {"http://example.com/\xED\xA0\x80"sv, "http://example.com/%EF%BF%BD%EF%BF%BD%EF%BF%BD"sv},
    {"http://example.com/\xC0\xAF"sv, "http://example.com/%EF%BF%BD%EF%BF%BD"sv},
    {"http://example.com/\xF0\x9F\x98x"sv, "http://example.com/%EF%BF%BDx"sv},
    {"http://example.com/?\xFF#\xFE"sv, "http://example.com/?%EF%BF%BD#%EF%BF%BD"sv},
    {"sc:\xFF"sv, "sc:%EF%BF%BD"sv},
    {"http://ex\xFF"
     "ample.com/"sv,
     ""sv},  // U+FFFD is not allowed in a domain
    {"sc://ex\xFF"
     "ample/"sv,
     "sc://ex%EF%BF%BDample/"sv},
    {"\x00\x1F http://a/ \x01"sv, "http://a/"sv},
    {"ht\ttp://ex\namp\rle.com/p\ta\nth"sv, "http://example.com/path"sv},
    {"http://a/\0b"sv, "http://a/%00b"sv},
    {""sv, ""sv},
    {"\x01\x02 "sv, ""sv},
};

class InputHandling : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputHandling, DecodesAndCleansAsTheStandardDoes) {
  const InputCase& c = GetParam();
  const std::optional<Url> url = parse(c.input);
  if (c.href.empty()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(Table, InputHandling, ::testing::ValuesIn(kCases));

TEST(InputHandling, ReplacementIsItsOwnEncoding) {
  // U+FFFD typed as valid UTF-8 and an invalid byte give the same path.
  const auto typed = parse("http://example.com/\xEF\xBF\xBD");
  const auto invalid = parse("http://example.com/\x80");
  ASSERT_TRUE(typed && invalid);
  EXPECT_EQ(typed->pathname(), invalid->pathname());
  EXPECT_EQ(typed->pathname(), "/" + std::string(kFffd));
}

}  // namespace
}  // namespace brisel::url
