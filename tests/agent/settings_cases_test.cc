// The table of settings cases that the agent's own tests read too (tests/agent/data), so that the
// shell and the agent cannot drift apart on where the home is and what config.json says.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/agent_home.h"
#include "agent/agent_settings.h"
#include "scoped_env.h"

namespace brisel::agent {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Called while gtest registers the tests, before any of them runs. A table that cannot be read or
// lacks "cases" throws there, so it cannot pass as an empty suite.
std::vector<Json> settings_cases() {
  std::ifstream in(BRISEL_TEST_SETTINGS_CASES);
  return Json::parse(in).at("cases").get<std::vector<Json>>();
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, so "7b7d" becomes "{}". An odd last digit is dropped, and a pair
  // that does not begin with a hex digit makes std::stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A value of the table: text with {root} replaced, or raw bytes given as {"hex": ...}.
std::string case_value(const Json& value, const fs::path& root) {
  if (value.is_object()) return from_hex(value.at("hex").get<std::string>());
  std::string text = value.get<std::string>();
  // Each occurrence is replaced, so with root /tmp/x the text "{root}/a:{root}/b" becomes
  // "/tmp/x/a:/tmp/x/b". The 6 is the length of "{root}".
  for (std::size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}")) {
    text.replace(at, 6, root.string());
  }
  return text;
}

class SharedSettingsCases : public ::testing::TestWithParam<Json> {};

TEST_P(SharedSettingsCases, HomePortAndTokenAsTheAgentReadsThem) {
  const Json& row = GetParam();
  testing::TempDir temp;
  // Links in the temporary path are resolved first: the working directory is reported without
  // them, and a relative home made absolute below must match this root.
  const fs::path root = fs::canonical(temp.path());
  testing::ScopedWorkingDirectory cwd(root);
  testing::ScopedEnv env;
  // Cleared before the row's own variables are set, so that the home of whoever runs the tests
  // cannot decide the result.
  for (const char* name : {"BRISEL_HOME", "NIMBRA_HOME", "HOME", "USERPROFILE"})
    env.set(name, std::nullopt);
  for (const auto& [name, value] : row.at("env").items()) env.set(name, case_value(value, root));
  for (const Json& folder : row.at("existing"))
    fs::create_directories(root / folder.get<std::string>());
  if (row.contains("config_dir")) {
    const fs::path dir = root / row.at("config_dir").get<std::string>();
    fs::create_directories(dir);
    // A row gives hex when its file must hold bytes that a JSON string cannot carry, such as
    // broken UTF-8.
    testing::write_file(dir / "config.json", row.contains("config_hex")
                                                 ? from_hex(row.at("config_hex").get<std::string>())
                                                 : row.at("config").get<std::string>());
  }

  EXPECT_EQ(fs::absolute(resolve_agent_home()).lexically_normal(),
            (root / row.at("home").get<std::string>()).lexically_normal());
  const AgentSettings settings = read_agent_settings();
  EXPECT_EQ(settings.port, row.at("port").get<int>());
  EXPECT_EQ(settings.pill_token, row.at("token").get<std::string>());
}

// gtest accepts only letters, digits and underscores in a test name, so "no home" becomes
// "no_home". Names must stay distinct after this change.
std::string case_name(const ::testing::TestParamInfo<Json>& info) {
  std::string name;
  for (const char c : info.param.at("name").get<std::string>()) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, SharedSettingsCases, ::testing::ValuesIn(settings_cases()),
                         case_name);

}  // namespace
}  // namespace brisel::agent
