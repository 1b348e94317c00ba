#include "shell/command_line.h"

#include <array>
#include <cstdio>

#include "base/build_settings.h"

namespace brisel::shell {
namespace {

// An option missing from the table below is refused, and a wrong takes_value would make the scan
// misread the argument that follows.
struct ToolkitOption {
  std::string_view name;
  bool takes_value;
};

// The options GTK 3 reads in gtk_init and removes from argv (the debug ones exist only in some
// builds of the toolkit; where they do not, the toolkit ignores them).
constexpr std::array kToolkitOptions = {
    ToolkitOption{"--display", true},
    ToolkitOption{"--class", true},
    ToolkitOption{"--name", true},
    ToolkitOption{"--gtk-module", true},
    ToolkitOption{"--g-fatal-warnings", false},
    ToolkitOption{"--gdk-debug", true},
    ToolkitOption{"--gdk-no-debug", true},
    ToolkitOption{"--gtk-debug", true},
    ToolkitOption{"--gtk-no-debug", true},
};

CommandLineDecision refuse(std::string_view arg) {
  return {CommandLineAction::refuse, std::string(arg)};
}

}  // namespace

CommandLineDecision decide_command_line(const std::vector<std::string_view>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg.empty() || arg.front() != '-') continue;  // not an option: left alone
    if (arg == "--help") return {CommandLineAction::print_help, {}};
    if (arg == "--version") return {CommandLineAction::print_version, {}};
    if (arg == "--start-in-tray") continue;  // read again by the start-up
    std::string_view name = arg.substr(0, arg.find('='));
    bool inline_value = name.size() < arg.size();
    const ToolkitOption* known = nullptr;
    for (const auto& option : kToolkitOptions) {
      if (option.name == name) known = &option;
    }
    if (known == nullptr) return refuse(arg);
    if (!known->takes_value) {
      if (inline_value) return refuse(arg);
      continue;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) return refuse(arg);  // the value is missing
      ++i;                                           // the value, whatever it looks like
    }
  }
  return {};
}

std::string usage_text(std::string_view program) {
  return "Usage: " + std::string(program) +
         " [--help] [--version] [--start-in-tray] [--display DISPLAY]\n"
         "Starts Brisel, the desktop companion of the local Nimbra agent, or brings the running\n"
         "copy's window forward.\n"
         "  --help               print this text and exit\n"
         "  --version            print the version and exit\n"
         "  --start-in-tray      start with the window hidden in the tray (a start at login)\n"
         "  --display DISPLAY    the X display to use (other GTK options are taken too)\n";
}

std::string version_text() {
  return "Brisel " + std::string(build_settings::kVersion) + "\n";
}

std::optional<int> answer_command_line(int argc, char** argv) {
  // With argc 0 both ends are argv itself and the list is empty; otherwise the program's name is
  // skipped. The views point into argv, while a refused argument is copied into the decision.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string_view program = argc > 0 ? argv[0] : "brisel";
  const CommandLineDecision decision = decide_command_line(args);
  switch (decision.action) {
    case CommandLineAction::print_help:
      std::fputs(usage_text(program).c_str(), stdout);
      return 0;
    case CommandLineAction::print_version:
      std::fputs(version_text().c_str(), stdout);
      return 0;
    case CommandLineAction::refuse:
      // The message and the usage go to standard error, so output piped from the program stays
      // free of them.
      std::fprintf(stderr, "brisel: unknown option: %s\n%s", decision.refused.c_str(),
                   usage_text(program).c_str());
      return kUsageExitCode;
    case CommandLineAction::run:
      break;
  }
  // No exit status means that the caller should carry on and start the program.
  return std::nullopt;
}

}  // namespace brisel::shell
