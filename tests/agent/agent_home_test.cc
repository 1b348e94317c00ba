/*
 * Tests how resolve_agent_home() picks a directory from four environment variables and from what
 * exists on disk. The first test runs a table of cases, each with its own temporary directory,
 * environment and working directory; the second calls the function twice and changes the disk in
 * between. The expected order is BRISEL_HOME, then NIMBRA_HOME, then .brisel or .velmora under
 * HOME, with USERPROFILE standing in for a HOME that is unset or not UTF-8.
 */
#include "agent/agent_home.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "scoped_env.h"

namespace brisel::agent {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScopedWorkingDirectory;
using testing::TempDir;

// "{T}" in a value stands for the case's temporary directory.
std::string expand(std::string text, const fs::path& temp) {
  // Each search starts from the front again, so the loop ends only if the temporary path has no
  // "{T}" in it.
  for (std::size_t at; (at = text.find("{T}")) != std::string::npos;)
    text.replace(at, 3, temp.string());
  return text;
}

// One row: the environment and disk to set up, and the path to expect. In env an empty string
// means set but empty, which is not the same as unset: an empty HOME gives ".brisel", while HOME
// and USERPROFILE both unset give "./.brisel".
struct HomeCase {
  const char* name;
  std::map<std::string, std::optional<std::string>> env;   // variables not named here are unset
  std::vector<std::string> directories;                    // created under {T}
  std::vector<std::string> files;                          // created under {T}
  std::vector<std::pair<std::string, std::string>> links;  // link under {T} -> target
  std::string expected;
};

TEST(ResolveAgentHome, FollowsTheRuleForEachCase) {
  // Below a home directory, .velmora is expected only when it exists and .brisel does not. A plain
  // file or a link to a directory counts as an existing .brisel; a dangling link does not.
  const std::vector<HomeCase> cases = {
      {"empty BRISEL_HOME falls through",
       {{"BRISEL_HOME", ""}, {"NIMBRA_HOME", "{T}/a"}},
       {},
       {},
       {},
       "{T}/a"},
      {"BRISEL_HOME wins, even missing",
       {{"BRISEL_HOME", "/x"}, {"NIMBRA_HOME", "/y"}},
       {},
       {},
       {},
       "/x"},
      {"non-UTF-8 BRISEL_HOME counts as unset",
       {{"BRISEL_HOME", "/x\xff"}, {"NIMBRA_HOME", "{T}/n"}},
       {},
       {},
       {},
       "{T}/n"},
      {"non-UTF-8 NIMBRA_HOME counts as unset",
       {{"NIMBRA_HOME", "/n\xc3("}, {"HOME", "{T}/u"}},
       {},
       {},
       {},
       "{T}/u/.brisel"},
      {"both candidates exist",
       {{"HOME", "{T}/u"}},
       {"u/.brisel", "u/.velmora"},
       {},
       {},
       "{T}/u/.brisel"},
      {"only .velmora exists", {{"HOME", "{T}/u"}}, {"u/.velmora"}, {}, {}, "{T}/u/.velmora"},
      {"neither exists", {{"HOME", "{T}/u"}}, {"u"}, {}, {}, "{T}/u/.brisel"},
      {".brisel is a plain file",
       {{"HOME", "{T}/u"}},
       {"u/.velmora"},
       {"u/.brisel"},
       {},
       "{T}/u/.brisel"},
      {".brisel links to a directory",
       {{"HOME", "{T}/u"}},
       {"elsewhere", "u/.velmora"},
       {},
       {{"u/.brisel", "{T}/elsewhere"}},
       "{T}/u/.brisel"},
      {".brisel is a dangling link",
       {{"HOME", "{T}/u"}},
       {"u/.velmora"},
       {},
       {{"u/.brisel", "{T}/missing"}},
       "{T}/u/.velmora"},
      {"HOME unset: USERPROFILE",
       {{"USERPROFILE", "C:\\Users\\u"}},
       {},
       {},
       {},
       "C:\\Users\\u/.brisel"},
      {"non-UTF-8 HOME: USERPROFILE",
       {{"HOME", "\xff"}, {"USERPROFILE", "{T}/p"}},
       {},
       {},
       {},
       "{T}/p/.brisel"},
      {"HOME and USERPROFILE unset", {}, {}, {}, {}, "./.brisel"},
      {"HOME and USERPROFILE unset, .velmora here", {}, {"cwd/.velmora"}, {}, {}, "./.velmora"},
      {"empty HOME: relative, USERPROFILE not consulted",
       {{"HOME", ""}, {"USERPROFILE", "{T}/p"}},
       {"p/.brisel"},
       {},
       {},
       ".brisel"},
      {"empty HOME, only .velmora here", {{"HOME", ""}}, {"cwd/.velmora"}, {}, {}, ".velmora"},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    // The cases with no home directory, or an empty one, resolve relative to this directory.
    fs::create_directories(temp.path() / "cwd");
    // Directories come first, because a file or link such as u/.brisel needs its parent u.
    for (const std::string& dir : c.directories) fs::create_directories(temp.path() / dir);
    for (const std::string& file : c.files) testing::write_file(temp.path() / file, "");
    for (const auto& [link, target] : c.links)
      fs::create_symlink(expand(target, temp.path()), temp.path() / link);
    // Declared after temp, so it is destroyed before the directory it refers to.
    ScopedWorkingDirectory in(temp.path() / "cwd");
    ScopedEnv env;
    // All four are set or unset in each case, so values from the surrounding environment cannot
    // decide the result.
    for (const char* name : {"BRISEL_HOME", "NIMBRA_HOME", "HOME", "USERPROFILE"}) {
      const auto given = c.env.find(name);
      env.set(name, given == c.env.end() || !given->second
                        ? std::nullopt
                        : std::optional(expand(*given->second, temp.path())));
    }
    const fs::path home = resolve_agent_home();
    // Comparing text and not paths makes the exact spelling count, separators included.
    EXPECT_EQ(home.string(), expand(c.expected, temp.path()));
  }
}

TEST(ResolveAgentHome, CreatesNothingAndSeesANewDirectoryAtOnce) {
  TempDir temp;
  fs::create_directories(temp.path() / ".velmora");
  ScopedEnv env;
  env.set("BRISEL_HOME", std::nullopt);
  // Either of these would win over HOME, which this test relies on.
  env.set("NIMBRA_HOME", std::nullopt);
  env.set("HOME", temp.path().string());
  EXPECT_EQ(resolve_agent_home(), temp.path() / ".velmora");
  EXPECT_FALSE(fs::exists(temp.path() / ".brisel"));
  fs::create_directories(temp.path() / ".brisel");
  // The environment is unchanged, so a different answer shows that the first one was not cached.
  EXPECT_EQ(resolve_agent_home(), temp.path() / ".brisel");
}

}  // namespace
}  // namespace brisel::agent
