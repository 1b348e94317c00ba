#pragma once
// The program's command-line options, decided before the toolkit or the single-instance claim
// runs, so that asking for help or the version never reaches (or raises) a running copy.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::shell {

enum class CommandLineAction {
  run,            // start the program (arguments the toolkit takes are left to it)
  print_help,     // usage on standard output, exit 0
  print_version,  // "Brisel <version>" on standard output, exit 0
  refuse,         // an option nobody takes: usage on standard error, exit 2
};

struct CommandLineDecision {
  CommandLineAction action = CommandLineAction::run;
  std::string refused;  // the refused argument, for the message
};

inline constexpr int kUsageExitCode = 2;

// Reads the arguments after the program's name from left to right; the first of --help,
// --version or an unknown option decides. Options of the toolkit (such as --display NAME or
// --display=NAME) pass; one that lacks its value is refused. After "--" nothing is an option.
CommandLineDecision decide_command_line(const std::vector<std::string_view>& args);

// The usage text (several lines, ending in a newline), naming the program as `program`.
std::string usage_text(std::string_view program);

// "Brisel <version>\n" with this build's version.
std::string version_text();

// What main() does first: decides on its arguments and, unless the program is to run, prints the
// help or the version on standard output, or the refusal and the usage on standard error, and
// gives the exit status.
std::optional<int> answer_command_line(int argc, char** argv);

}  // namespace brisel::shell
