#pragma once

namespace brisel::pages {

// The opening body tag of every built-in page that is not the splash: one look, the splash's
// dark ground and light text, written inline because such a page loads nothing else.
inline constexpr char kPageBody[] =
    "<body style=\"font:16px system-ui;background:#0b0f14;color:#e6edf3;padding:48px\">";

}  // namespace brisel::pages
