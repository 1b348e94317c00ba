// The command-line decision: help, version, refusals, and the toolkit's own options passing; the
// manual page says the same.

#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_settings.h"

namespace brisel::shell {
namespace {

using Action = CommandLineAction;

TEST(CommandLine, DecidesByTheFirstOptionThatIsNotTheToolkits) {
  // `args` leaves out the program's own name. `refused` is the offending argument just as it was
  // typed, and stays empty for every action but refuse.
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::string refused;
  };
  // The arguments are judged from left to right and the first decisive one settles the matter:
  // "--version" before "--bogus" prints the version, while "--bogus" before "--help" is refused. A
  // toolkit option that needs a value takes the next word with it, whatever that word looks like,
  // and is refused when none follows. Names must match in full, so "--displayx=:7" does not pass
  // as "--display".
  const Case cases[] = {
      {{}, Action::run, ""},
      {{"--help"}, Action::print_help, ""},
      {{"--version"}, Action::print_version, ""},
      {{"--bogus"}, Action::refuse, "--bogus"},
      {{"-x"}, Action::refuse, "-x"},
      {{"-"}, Action::refuse, "-"},
      {{"-h"}, Action::refuse, "-h"},
      {{"--help=yes"}, Action::refuse, "--help=yes"},
      {{"--version", "--bogus"}, Action::print_version, ""},
      {{"--bogus", "--help"}, Action::refuse, "--bogus"},
      {{"--help", "--version"}, Action::print_help, ""},
      {{"--help-gtk"}, Action::refuse, "--help-gtk"},
      // The toolkit's own options, with their values in either form.
      {{"--display", ":7"}, Action::run, ""},
      {{"--start-in-tray"}, Action::run, ""},
      {{"--start-in-tray=yes"}, Action::refuse, "--start-in-tray=yes"},
      {{"--display=:7", "--class", "X", "--name=Y"}, Action::run, ""},
      {{"--g-fatal-warnings", "--gtk-module", "m"}, Action::run, ""},
      {{"--display", ":7", "--version"}, Action::print_version, ""},
      {{"--display", "--help"}, Action::run, ""},  // "--help" is the display's name here
      {{"--display"}, Action::refuse, "--display"},
      {{"--g-fatal-warnings=1"}, Action::refuse, "--g-fatal-warnings=1"},
      {{"--displayx=:7"}, Action::refuse, "--displayx=:7"},
      // Plain words are not options; after "--" nothing is.
      {{"file.txt"}, Action::run, ""},
      {{"--", "--help"}, Action::run, ""},
      {{"file", "--version"}, Action::print_version, ""},
  };
  for (const auto& c : cases) {
    // Joins the arguments for the failure message, since the cases have no names of their own.
    std::string described;
    for (auto arg : c.args) described += std::string(arg) + " ";
    auto decision = decide_command_line(c.args);
    EXPECT_EQ(decision.action, c.action) << described;
    EXPECT_EQ(decision.refused, c.refused) << described;
  }
}

TEST(CommandLine, TheVersionIsOneLineWithTheBuildsVersion) {
  EXPECT_EQ(version_text(), "Brisel " + std::string(build_settings::kVersion) + "\n");
  // The check above holds for any version the build carries; this one pins the literal text, so it
  // has to change together with the build's version.
  EXPECT_EQ(version_text(), "Brisel 0.1.7\n");
}

TEST(CommandLine, TheUsageNamesTheProgramAndEveryOption) {
  std::string usage = usage_text("/opt/brisel/brisel");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // program's name appears as it was passed in, folders included.
  EXPECT_EQ(usage.rfind("Usage: /opt/brisel/brisel ", 0), 0u) << usage;
  for (const char* option : {"--help", "--version", "--start-in-tray", "--display"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.back(), '\n');
}

// The long options a text names: "--name" in the usage, "\\-\\-name" in the manual's roff.
std::set<std::string> options_in(const std::string& text) {
  std::set<std::string> found;
  // The group holds the name without its leading dashes: lower-case words joined by a plain or an
  // escaped hyphen. In roff, "\-\-start\-in\-tray" captures "start\-in\-tray", which the
  // replacement below turns into "start-in-tray". A value is left out, as the match stops at "=".
  const std::regex option(R"((?:--|\\-\\-)([a-z]+(?:(?:-|\\-)[a-z]+)*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    name = std::regex_replace(name, std::regex(R"(\\-)"), "-");
    found.insert("--" + name);
  }
  return found;
}

TEST(CommandLine, TheManualPageNamesTheUsagesOptionsAndNoOthersOfItsOwn) {
  std::ifstream file(BRISEL_MAN_PAGE);
  // Stops here when the page cannot be opened; otherwise the empty text would be reported as a
  // page that lacks every option.
  ASSERT_TRUE(file) << BRISEL_MAN_PAGE;
  std::stringstream page;
  page << file.rdbuf();
  const std::string text = page.str();
  EXPECT_EQ(text.find("no options"), std::string::npos);
  const std::set<std::string> in_usage = options_in(usage_text("brisel"));
  std::set<std::string> in_page = options_in(text);
  for (const std::string& option : in_usage) EXPECT_TRUE(in_page.contains(option)) << option;
  // The page may name more of the toolkit's options than the usage does, all of them taken.
  for (const std::string& option : in_page) {
    if (in_usage.contains(option)) continue;
    std::vector<std::string_view> args = {option};
    // Apart from this one flag, the options are taken to need a value, and "--display" alone would
    // be refused for the lack of it.
    if (option != "--g-fatal-warnings") args.push_back("value");
    EXPECT_EQ(decide_command_line(args).action, Action::run) << option;
  }
  // Guards the loops above: if the pattern found nothing in the usage, the first of them would
  // pass without checking anything.
  EXPECT_TRUE(in_usage.contains("--help") && in_usage.contains("--version"));
}

}  // namespace
}  // namespace brisel::shell
