#pragma once
// "Start Brisel at login": the user's XDG autostart entry of the program
// (`$XDG_CONFIG_HOME/autostart/<identifier>.desktop`, Desktop Entry and XDG Autostart
// specifications), written and removed only at the user's request from the tray menu. A start
// from it carries kStartInTrayOption and begins with the window hidden in the tray.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/menu_ids.h"

namespace brisel::shell {

inline constexpr std::string_view kStartInTrayOption = "--start-in-tray";
inline constexpr std::string_view kAutostartItemText = "Start Brisel at login";
// How long a start in the tray waits for a tray host to show the item before it shows the window
// after all: without a host the window would be out of reach.
inline constexpr std::chrono::seconds kTrayHostWait{10};

// Where the entry lives: under $XDG_CONFIG_HOME when it is an absolute path, else under
// $HOME/.config (an absolute HOME); none without either.
std::optional<std::filesystem::path> autostart_entry_path(
    const std::optional<std::string>& xdg_config_home, const std::optional<std::string>& home,
    std::string_view identifier);

// The entry's text for `executable`, or an error when the path cannot be written in an entry
// (not UTF-8, or a control character).
Result<std::string> autostart_entry(const std::filesystem::path& executable, std::string_view name,
                                    std::string_view identifier);

// True while a file (or a link to one) is at `entry`.
bool autostart_entry_present(const std::filesystem::path& entry);

// Writes `text` at `entry` whole or not at all (a new file in the same folder, then renamed over
// it), mode 0644, creating the folders; or removes the entry (none there is no error).
Status write_autostart_entry(const std::filesystem::path& entry, const std::string& text);
Status remove_autostart_entry(const std::filesystem::path& entry);

// The program's own: the entry's path for this user and this program (none without a home), and
// turning it on (for the running executable) or off. The result is whether it is present after.
std::optional<std::filesystem::path> program_autostart_entry();
bool set_program_autostart(bool on);

// True when the command line asks for a start in the tray.
bool starts_in_tray(int argc, char** argv);

// What the command line asked for, noted once at the start for set-up to read.
void note_start_in_tray(bool in_tray);
bool started_in_tray();

}  // namespace brisel::shell
