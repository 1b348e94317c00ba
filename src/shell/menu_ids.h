#pragma once
// The tray menu's item ids, one table: what a click names, and how the program finds an item.

#include <string_view>

namespace brisel::shell {

inline constexpr std::string_view kOpenItemId = "open";
inline constexpr std::string_view kHealthItemId = "health";
inline constexpr std::string_view kKillItemId = "kill";
inline constexpr std::string_view kRearmItemId = "rearm";
inline constexpr std::string_view kUpdateItemId = "update";
inline constexpr std::string_view kAutostartItemId = "autostart";
inline constexpr std::string_view kQuitItemId = "quit";

}  // namespace brisel::shell
