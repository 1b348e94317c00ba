// Stands in for the program in the install-and-restart test: installed as "brisel" in a tree,
// it reports which tree it runs from, and the old one installs the offered update, asks for a
// restart, and then does what the shell does once its event loop has ended: starts the
// executable at brisel::executable_path() in place of itself.
// Settings come from the environment, which survives the exec:
//   BRISEL_E2E_ENDPOINT, BRISEL_E2E_CA_FILE, BRISEL_E2E_PUBLIC_KEY, BRISEL_E2E_REPORT
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/executable_path.h"
#include "update/install_task.h"
#include "update/relaunch.h"
#include "version_slot.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brisel::update;
  // As the program does, for the release tool.
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("Brisel %s\n", testing::version_slot().c_str());
    return 0;
  }
  auto executable = brisel::executable_path();
  if (!executable) return 2;
  std::filesystem::path tree = executable->parent_path();
  std::ifstream marker_file(tree / "resources/VERSION");
  std::string marker;
  std::getline(marker_file, marker);
  std::ofstream report(env("BRISEL_E2E_REPORT"), std::ios::app);
  report << marker << " " << ::getpid() << "\n" << std::flush;
  if (marker != "old") return 0;

  UpdateRequest settings;
  settings.endpoint = env("BRISEL_E2E_ENDPOINT");
  settings.public_key_base64 = env("BRISEL_E2E_PUBLIC_KEY");
  settings.running_version = "0.1.7";
  settings.platform_key = "linux-x86_64";
  settings.install_dir = tree;
  settings.executable_name = executable->filename().string();
  settings.ca_file = env("BRISEL_E2E_CA_FILE");
  std::atomic<bool> running{false};
  // The update helper beside the executable, as the program runs it.
  InstallSteps steps{[&settings]() -> brisel::Result<UpdateHelper> {
                       auto program = installed_helper();
                       if (!program) return brisel::Error{program.error()};
                       return UpdateHelper::create({*program, settings, {}, {}});
                     },
                     [](const std::filesystem::path&) { return true; }};  // the restart is accepted
  InstallOutcome outcome = run_install(steps, running);
  report << "outcome " << static_cast<int>(outcome) << "\n" << std::flush;
  if (outcome == InstallOutcome::restart_requested) {
    auto again = brisel::executable_path();  // asked after the swap, as the shell's restart does
    auto status = relaunch_executable(again.value_or(""));
    report << "relaunch failed: " << status.error() << "\n";
  }
  return 1;
}
