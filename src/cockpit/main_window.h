#pragma once
// The label of the program's one window: it shows the splash page, then the cockpit. Set-up
// builds it under this label; the cockpit switch, the tray and a second launch find it by it.

namespace brisel::cockpit {

inline constexpr char kMainWindowLabel[] = "main";

}  // namespace brisel::cockpit
