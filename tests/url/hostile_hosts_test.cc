// How the addresses that a navigation filter must judge parse: look-alike loopback names,
// numeric IPv4 spellings, credentials, IPv6 loopback, upper case, and the schemes without a host.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "url/url.h"

namespace brisel::url {
namespace {

// One row of the table: the address to parse and what its accessors must return. The fields are
// filled by position, so reordering them silently changes what each row claims.
struct HostileCase {
  const char* input;
  const char* scheme;
  // Separate from an empty hostname: the file: row has a host that is the empty string, so it
  // holds true here with "" below. The test also expects an opaque path exactly when this is
  // false, so a row such as "sc:/x", with neither host nor opaque path, would not fit the table.
  bool has_host;
  const char* hostname;
  const char* href;
  // The text "null" is how an opaque origin serialises; it is not a missing value. A blob: address
  // takes the origin of the URL inside it.
  const char* origin;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase; otherwise parameters print as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.input;
}

constexpr HostileCase kCases[] = {
    {"http://localhost.evil.example/", "http", true, "localhost.evil.example",
     "http://localhost.evil.example/", "http://localhost.evil.example"},
    {"http://127.0.0.1.evil.example/", "http", true, "127.0.0.1.evil.example",
     "http://127.0.0.1.evil.example/", "http://127.0.0.1.evil.example"},
    {"http://user:pw@127.0.0.1/", "http", true, "127.0.0.1", "http://user:pw@127.0.0.1/",
     "http://127.0.0.1"},
    {"http://0x7f.1/", "http", true, "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
    {"http://2130706433/", "http", true, "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
    {"http://127.1/", "http", true, "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
    {"http://0177.0.0.1/", "http", true, "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
    {"http://127.0.0.1./", "http", true, "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
    {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "http", true, "127.0.0.1",
     "http://127.0.0.1/", "http://127.0.0.1"},  // full-width digits
    {"http://localhost./", "http", true, "localhost.", "http://localhost./", "http://localhost."},
    {"http://[::1]/", "http", true, "[::1]", "http://[::1]/", "http://[::1]"},
    {"http://[::ffff:127.0.0.1]/", "http", true, "[::ffff:7f00:1]", "http://[::ffff:7f00:1]/",
     "http://[::ffff:7f00:1]"},
    {"HTTP://LOCALHOST/", "http", true, "localhost", "http://localhost/", "http://localhost"},
    {"http://127.0.0.1%2f@evil.example/", "http", true, "evil.example",
     "http://127.0.0.1%2f@evil.example/", "http://evil.example"},
    {"http://evil.example\\@127.0.0.1/", "http", true, "evil.example",
     "http://evil.example/@127.0.0.1/", "http://evil.example"},
    {"javascript:alert(1)", "javascript", false, "", "javascript:alert(1)", "null"},
    {"data:text/html,x", "data", false, "", "data:text/html,x", "null"},
    {"blob:http://127.0.0.1/uuid", "blob", false, "", "blob:http://127.0.0.1/uuid",
     "http://127.0.0.1"},
    {"about:blank", "about", false, "", "about:blank", "null"},
    {"file:///etc/passwd", "file", true, "", "file:///etc/passwd", "null"},
};

class HostileHosts : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileHosts, ParseAsTheStandardSays) {
  const HostileCase& c = GetParam();
  SCOPED_TRACE(c.input);
  const std::optional<Url> url = parse(c.input);
  // Fatal, unlike the checks below, because they dereference url.
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->has_host(), c.has_host);
  EXPECT_EQ(url->hostname(), c.hostname);
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->origin(), c.origin);
  // Serialisations of hosts and schemes are in lower case, so exact comparison is sound.
  EXPECT_EQ(url->has_opaque_path(), !c.has_host);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileHosts, ::testing::ValuesIn(kCases));

// A plain test without a parameter; the table's tests run under the prefixed suite name
// Table/HostileHosts.
TEST(HostileHosts, LoopbackSpellingsRejectedWhenMalformed) {
  // An IPv4-looking last label that is not a valid number makes the whole host invalid,
  // rather than leaving a domain that merely resembles 127.0.0.1.
  for (const char* input : {"http://127.0.0.256/", "http://127.0.0.1.0x/", "http://0x100000000/",
                            "http://1.2.3.4.5/", "http://127.0.0.09/", "http://[::1/",
                            "http://[::1::]/", "http://user@/", "http://127.0.0.1:65536/"}) {
    // Not fatal, so one accepted spelling does not hide the rest, and the input is streamed
    // because every round fails on this same line. Limits just passed here include 0x100000000,
    // which is 2^32 and needs a 33rd bit, and port 65536, one above the largest.
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
}

}  // namespace
}  // namespace brisel::url
