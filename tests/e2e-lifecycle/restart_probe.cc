// The executable of the new version in the lifecycle tests' releases: a real program of this
// machine, as the updater installs only such a one, that reports the release's version to the
// release tool ("Brisel <BRISEL_PROBE_VERSION>" for --version). Run as the restarted program, it
// appends to the file BRISEL_E2E_RESTART_REPORT "alive <pid>" for each process still living
// that was started with this process id as NIMBRA_PARENT_PID (the old daemon must not be among
// them) and "started <pid>", then runs "brisel-real" beside it in its place.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// True when the process's environment names `parent` as NIMBRA_PARENT_PID and it is no zombie.
bool started_by(const std::filesystem::path& process, const std::string& parent) {
  std::string environ = read_all(process / "environ");
  std::string wanted = "NIMBRA_PARENT_PID=" + parent;
  bool named = false;
  for (std::size_t at = 0; at < environ.size();) {
    std::size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (std::string_view(environ).substr(at, end - at) == wanted) named = true;
    at = end + 1;
  }
  if (!named) return false;
  std::string stat = read_all(process / "stat");
  std::size_t close = stat.rfind(") ");
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("Brisel %s\n", BRISEL_PROBE_VERSION);
    return 0;
  }
  const std::string self = std::to_string(::getpid());
  if (const char* report_path = std::getenv("BRISEL_E2E_RESTART_REPORT")) {
    std::ofstream report(report_path, std::ios::app);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          started_by(entry.path(), self))
        report << "alive " << name << "\n";
    }
    report << "started " << self << "\n";
  }
  const std::string real =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brisel-real").string();
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  args[0] = const_cast<char*>(real.c_str());
  ::execv(real.c_str(), args.data());
  std::perror(real.c_str());
  return 127;
}
