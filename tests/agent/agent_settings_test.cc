/*
 * Checks how the agent's settings are obtained from config.json, from raw text up to the file in
 * the home folder. The first table hands text straight to the parser. The later tests point
 * BRISEL_HOME at a temporary folder, put something at config.json and read it through the
 * environment, so the variable has to be set before each read. Throughout, unusable input must
 * give the defaults, port 8754 and an empty token, instead of an error; the explained variant must
 * also say what was wrong.
 */
#include "agent/agent_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace brisel::agent {
namespace {

namespace fs = std::filesystem;

// One parser row. `file` is the text of the file, not a path, and is a std::string so that a NUL
// inside it survives; `port` and `token` are the expected results.
struct SettingsCase {
  const char* name;
  std::string file;
  std::uint16_t port;
  std::string token;
};

TEST(ParseAgentSettings, ReadsEachCase) {
  using namespace std::string_literals;
  // An integer port is reduced to its low 16 bits, not range-checked: 70000 - 65536 = 4464, and
  // 18446744073709560716 - 2^64 = 9100. Negative numbers, fractions, exponents and other types
  // give 8754 instead. A member of the wrong type loses only its own value, while text that is not
  // one valid JSON document loses everything, even a good port before the error. The explicit
  // length 15 and the s suffix keep NULs that a plain literal would drop.
  const std::vector<SettingsCase> cases = {
      {"port and token", R"({"port": 9100, "secrets": {"pill_token": "abc"}})", 9100, "abc"},
      {"token keeps leading space and trailing line feed",
       R"({"port":9100,"secrets":{"pill_token":" tok\n"}})", 9100, " tok\n"},
      {"port as a string", R"({"port": "9000"})", 8754, ""},
      {"port 70000 keeps its low 16 bits", R"({"port": 70000})", 4464, ""},
      {"port 65536", R"({"port": 65536})", 0, ""},
      {"port 0", R"({"port": 0})", 0, ""},
      {"port -0 is a non-negative integer", R"({"port": -0})", 0, ""},
      {"largest 64-bit integer", R"({"port": 18446744073709551615})", 65535, ""},
      {"integer beyond 64 bits", R"({"port": 18446744073709560716})", 9100, ""},
      {"integer far beyond 64 bits", R"({"port": 123456789012345678901234567890123})", 17611, ""},
      {"negative integer beyond 64 bits", R"({"port": -18446744073709560370})", 8754, ""},
      {"port -1", R"({"port": -1})", 8754, ""},
      {"port with a fraction", R"({"port": 9100.0})", 8754, ""},
      {"port with an exponent", R"({"port": 8.754e3})", 8754, ""},
      {"integer value written with an exponent", R"({"port": 9100E0})", 8754, ""},
      {"port true", R"({"port": true})", 8754, ""},
      {"port null", R"({"port": null})", 8754, ""},
      {"port an object", R"({"port": {"value": 9100}})", 8754, ""},
      {"secrets a string", R"({"port": 9100, "secrets": "abc"})", 9100, ""},
      {"pill_token a number", R"({"secrets": {"pill_token": 5}})", 8754, ""},
      {"pill_token null", R"({"secrets": {"pill_token": null}})", 8754, ""},
      {"escapes decoded, NUL kept", R"({"secrets": {"pill_token": "A\u0000\u00e9\ud83d\udcc8"}})",
       8754, "A\0\xc3\xa9\xf0\x9f\x93\x88"s},
      {"other members ignored", R"({"mode": "demo", "port": 9101, "extra": [1, 2]})", 9101, ""},
      {"top-level array", R"([{"port": 9100}])", 8754, ""},
      {"top-level number", "9100", 8754, ""},
      {"trailing whitespace allowed", "{\"port\": 9100} \n\t\r\n", 9100, ""},
      {"trailing text", R"({"port": 9100} x)", 8754, ""},
      {"two documents", R"({"port": 9100}{"port": 9101})", 8754, ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"port\": 9100}", 8754, ""},
      {"not UTF-8 in an ignored member", "{\"port\": 9100, \"x\": \"\xff\"}", 8754, ""},
      {"not UTF-8 in the token", "{\"port\": 9100, \"secrets\": {\"pill_token\": \"\xc3\"}}", 8754,
       ""},
      {"lone surrogate escape in the token",
       R"({"port": 9100, "secrets": {"pill_token": "\ud800"}})", 9100, ""},
      {"lone surrogate escape in an ignored member", R"({"port": 9100, "x": ["\udc00"]})", 9100,
       ""},
      {"number beyond a double in an ignored member", R"({"x": {"y": 1e400}, "port": 9100})", 9100,
       ""},
      {"port beyond a double", R"({"port": 1e400})", 8754, ""},
      {"NUL after the document", std::string("{\"port\": 9100}\0", 15), 8754, ""},
      {"comment", R"({"port": 9100 /* c */})", 8754, ""},
      {"trailing comma", R"({"port": 9100,})", 8754, ""},
      {"unterminated", R"({"port": 9100)", 8754, ""},
      {"empty file", "", 8754, ""},
  };
  // Expectations, not assertions, so a failing row does not hide the ones after it; the trace
  // names the row.
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AgentSettings settings = parse_agent_settings(c.file);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.pill_token, c.token);
  }
}

TEST(ReadAgentSettings, ReadsConfigJsonInTheHome) {
  struct FileCase {
    const char* name;
    // Puts the row's object at the path it is given. It runs inside the loop, once that row's own
    // home exists.
    std::function<void(const fs::path& config)> make;
    std::uint16_t port;
    std::string token;
  };
  const std::vector<FileCase> cases = {
      {"valid file",
       [](const fs::path& config) {
         testing::write_file(config, R"({"port":9123,"secrets":{"pill_token":"t"}})");
       },
       9123, "t"},
      {"missing file", [](const fs::path&) {}, 8754, ""},
      {"a directory", [](const fs::path& config) { fs::create_directory(config); }, 8754, ""},
      {"a FIFO (would block a plain read)",
       [](const fs::path& config) { ::mkfifo(config.c_str(), 0600); }, 8754, ""},
      {"a link to a valid file",
       [](const fs::path& config) {
         // The link's target is a bare name, which resolves against the folder holding the link,
         // so real.json has to sit beside config.json.
         testing::write_file(config.parent_path() / "real.json", R"({"port":9124})");
         fs::create_symlink("real.json", config);
       },
       9124, ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each row: a config.json left by the row before would spoil the missing-file
    // case and make creating the directory or link fail.
    testing::TempDir home;
    testing::ScopedEnv env;
    env.set("BRISEL_HOME", home.path().string());
    c.make(home.path() / "config.json");
    // Nothing ever writes to the FIFO, so a reader that opened it in blocking mode would hang here
    // instead of failing an expectation.
    const AgentSettings settings = read_agent_settings();
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.pill_token, c.token);
  }
}

TEST(ReadAgentSettings, MissingHomeGivesDefaults) {
  testing::TempDir temp;
  testing::ScopedEnv env;
  // Three levels that do not exist. Checking the topmost one afterwards shows that reading created
  // no part of the path.
  env.set("BRISEL_HOME", (temp.path() / "no" / "such" / "home").string());
  const AgentSettings settings = read_agent_settings();
  EXPECT_EQ(settings.port, 8754);
  EXPECT_EQ(settings.pill_token, "");
  EXPECT_FALSE(fs::exists(temp.path() / "no"));
}

TEST(ReadAgentSettingsExplained, SaysWhyConfigJsonCannotBeUsed) {
  const struct {
    const char* name;
    std::optional<std::string> content;  // nothing: a folder in its place
    std::optional<std::string> problem;  // nothing: no problem
  } table[] = {
      {"valid", R"({"port": 9001})", std::nullopt},
      {"broken_json", "{\"port\": 9001,\n  \"secrets\": {}\n",
       "it is not valid JSON: parse error at line 3, column 1: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"not_an_object", "[8754]", "it does not hold a JSON object"},
      {"a_folder", std::nullopt, "it is not a regular file"},
  };
  for (const auto& row : table) {
    testing::TempDir home;
    testing::ScopedEnv env;
    env.set("BRISEL_HOME", home.path().string());
    const std::filesystem::path file = home.path() / "config.json";
    if (row.content) {
      std::ofstream(file) << *row.content;
    } else {
      std::filesystem::create_directory(file);
    }
    const SettingsRead read = read_agent_settings_explained();
    EXPECT_EQ(read.file, file) << row.name;
    EXPECT_EQ(read.problem, row.problem) << row.name;
    // A reported problem must still come with usable settings, so a caller can show the text and
    // carry on with the default port.
    if (row.problem) {
      EXPECT_EQ(read.settings.port, kDefaultAgentPort) << row.name;
    }
  }
  // The missing file needs its own check, because a row without content already means a folder.
  // Unlike the folder, it is no problem.
  testing::TempDir empty_home;
  testing::ScopedEnv env;
  env.set("BRISEL_HOME", empty_home.path().string());
  EXPECT_EQ(read_agent_settings_explained().problem, std::nullopt) << "a missing file is first use";
}

}  // namespace
}  // namespace brisel::agent
