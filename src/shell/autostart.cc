#include "shell/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/environment.h"
#include "base/executable_path.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "shell/app_config.h"

namespace brisel::shell {
namespace {

std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// One argument of Exec, quoted: inside double quotes `"`, `` ` ``, `$` and `\` take a backslash;
// the value's own escaping then doubles every backslash, and `%` is written `%%`.
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += '\\';
      quoted += '\\';
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

Status system_error(const std::string& what, int error) {
  return Error{what + ": " + std::strerror(error)};
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path(
    const std::optional<std::string>& xdg_config_home, const std::optional<std::string>& home,
    std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos) return std::nullopt;
  std::optional<std::filesystem::path> config = absolute(xdg_config_home);
  if (!config) {
    const std::optional<std::filesystem::path> home_dir = absolute(home);
    if (!home_dir) return std::nullopt;
    config = *home_dir / ".config";
  }
  return *config / "autostart" / (std::string(identifier) + ".desktop");
}

Result<std::string> autostart_entry(const std::filesystem::path& executable, std::string_view name,
                                    std::string_view identifier) {
  const std::string path = executable.string();
  if (path.empty() || !is_valid_utf8(path)) return Error{"the program's path is not UTF-8"};
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Error{"the program's path holds a control character"};
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(name) +
         "\n"
         "Comment=Starts " +
         std::string(name) +
         " in the tray when you log in\n"
         "Exec=" +
         exec_argument(path) + " " + std::string(kStartInTrayOption) +
         "\n"
         "Icon=" +
         std::string(identifier) +
         "\n"
         "Terminal=false\n";
}

bool autostart_entry_present(const std::filesystem::path& entry) {
  std::error_code error;
  return std::filesystem::is_regular_file(entry, error);
}

Status write_autostart_entry(const std::filesystem::path& entry, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(entry.parent_path(), error);
  if (error) return Error{"cannot make " + entry.parent_path().string() + ": " + error.message()};
  std::string temporary = entry.string() + ".XXXXXX";
  UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return system_error("cannot write " + entry.string(), errno);
  const auto fail = [&temporary](const std::string& what, int code) {
    unlink(temporary.c_str());
    return system_error(what, code);
  };
  if (fchmod(fd.get(), 0644) != 0) return fail("cannot write " + entry.string(), errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write " + entry.string(), n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd.get()) != 0) return fail("cannot write " + entry.string(), errno);
  fd.reset();
  if (rename(temporary.c_str(), entry.c_str()) != 0)
    return fail("cannot write " + entry.string(), errno);
  return Ok{};
}

Status remove_autostart_entry(const std::filesystem::path& entry) {
  if (unlink(entry.c_str()) != 0 && errno != ENOENT)
    return system_error("cannot remove " + entry.string(), errno);
  return Ok{};
}

std::optional<std::filesystem::path> program_autostart_entry() {
  return autostart_entry_path(utf8_environment_value("XDG_CONFIG_HOME"),
                              utf8_environment_value("HOME"), app_config().identifier);
}

bool set_program_autostart(bool on) {
  const std::optional<std::filesystem::path> entry = program_autostart_entry();
  if (!entry) return false;
  if (on) {
    const std::optional<std::filesystem::path> executable = executable_path();
    if (executable) {
      if (auto text =
              autostart_entry(*executable, app_config().product_name, app_config().identifier)) {
        (void)write_autostart_entry(*entry, *text);
      }
    }
  } else {
    (void)remove_autostart_entry(*entry);
  }
  return autostart_entry_present(*entry);
}

namespace {
bool g_started_in_tray = false;  // written once on the main thread before the event loop
}  // namespace

void note_start_in_tray(bool in_tray) {
  g_started_in_tray = in_tray;
}

bool started_in_tray() {
  return g_started_in_tray;
}

bool starts_in_tray(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == kStartInTrayOption) return true;
  }
  return false;
}

}  // namespace brisel::shell
