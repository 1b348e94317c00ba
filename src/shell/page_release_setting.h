#pragma once
// How long the window stays hidden before its page is released. Tests that must see a release
// without waiting minutes shorten it through BRISEL_PAGE_RELEASE_DELAY="<milliseconds>"; the
// delay can only be shortened, never made longer than the built-in one.

#include <chrono>
#include <optional>
#include <string_view>

namespace brisel::shell {

inline constexpr char kPageReleaseVariable[] = "BRISEL_PAGE_RELEASE_DELAY";

// Digits only, at least 1 and at most `built_in`; anything else is nothing.
std::optional<std::chrono::milliseconds> parse_page_release_delay(
    std::string_view text, std::chrono::milliseconds built_in);

// `built_in`, or the shorter delay that BRISEL_PAGE_RELEASE_DELAY gives.
std::chrono::milliseconds page_release_setting(std::chrono::milliseconds built_in);

}  // namespace brisel::shell
