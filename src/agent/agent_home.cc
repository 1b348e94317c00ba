#include "agent/agent_home.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/environment.h"

namespace brisel::agent {

bool path_status_succeeds(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::filesystem::path resolve_agent_home() {
  for (const char* override_name : {"BRISEL_HOME", "NIMBRA_HOME"}) {
    if (std::optional<std::string> value = utf8_environment_value(override_name);
        value && !value->empty()) {
      return std::filesystem::path(*value);
    }
  }
  std::filesystem::path base = ".";
  if (std::optional<std::string> home = utf8_environment_value("HOME")) {
    base = *home;  // an empty HOME is accepted: the candidates become bare relative names
  } else if (std::optional<std::string> profile = utf8_environment_value("USERPROFILE")) {
    base = *profile;
  }
  std::filesystem::path brisel = base / ".brisel";
  if (path_status_succeeds(brisel)) return brisel;
  std::filesystem::path velmora = base / ".velmora";
  if (path_status_succeeds(velmora)) return velmora;
  return brisel;
}

}  // namespace brisel::agent
