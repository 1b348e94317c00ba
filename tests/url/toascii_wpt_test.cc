// Every case of the web-platform-tests' toascii.json: the input as the host of an https URL
// ("https://{input}/x") gives the expected host, or fails when the expected output is null; the
// host parser alone (domain to ASCII of the input) agrees. Inputs listed in known_failures.json
// must still fail, so the list shrinks as soon as one is fixed.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "url/host.h"
#include "url/url.h"
#include "wpt_data.h"

namespace brisel::url {
namespace {

std::vector<testing::WptCase> toascii_cases() {
  return testing::wpt_cases("toascii.json");
}

// "" when the URL around the host matches the expectation, otherwise what differs.
std::string url_mismatch(const std::string& input, const nlohmann::json& expected_output) {
  const std::optional<Url> url = parse("https://" + input + "/x");
  if (expected_output.is_null()) return url ? "parsed as " + url->href() : "";
  if (!url) return "failed to parse";
  const std::string output = expected_output.get<std::string>();
  std::string diff;
  if (url->host() != output) diff += " host " + url->host();
  if (url->hostname() != output) diff += " hostname " + url->hostname();
  if (url->pathname() != "/x") diff += " pathname " + url->pathname();
  if (url->href() != "https://" + output + "/x") diff += " href " + url->href();
  return diff;
}

std::string host_parser_mismatch(const std::string& input, const nlohmann::json& expected_output) {
  const std::optional<std::string> host = detail::parse_host(input, /*is_opaque=*/false);
  if (expected_output.is_null()) return host ? "parsed as " + *host : "";
  if (!host) return "failed to parse";
  return *host == expected_output.get<std::string>() ? "" : "parsed as " + *host;
}

class ToAsciiData : public ::testing::TestWithParam<testing::WptCase> {
 protected:
  void check(const std::string& mismatch) const {
    const nlohmann::json& c = GetParam().data;
    if (testing::known_failures("toascii.json").count(c["input"].get<std::string>()) != 0) {
      EXPECT_NE(mismatch, "") << c["input"].dump()
                              << " now passes: drop it from known_failures.json";
    } else {
      EXPECT_EQ(mismatch, "") << c["input"].dump() << " expected " << c["output"].dump();
    }
  }
};

TEST_P(ToAsciiData, HostOfHttpsUrl) {
  const nlohmann::json& c = GetParam().data;
  check(url_mismatch(c["input"].get<std::string>(), c["output"]));
}

TEST_P(ToAsciiData, HostParserAlone) {
  const nlohmann::json& c = GetParam().data;
  check(host_parser_mismatch(c["input"].get<std::string>(), c["output"]));
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, ::testing::ValuesIn(toascii_cases()),
                         testing::wpt_case_name);

TEST(ToAsciiDataFile, HoldsTheWholeSuite) {
  EXPECT_GT(toascii_cases().size(), 80u);
}

}  // namespace
}  // namespace brisel::url
