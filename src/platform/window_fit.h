#pragma once
// The window's first size on the screen it opens on: the configured inner size where it fits the
// monitor's work area (the screen less the panels), else as large as fits, the window manager's
// frame or the toolkit's title bar included; the minimum size likewise, so that the window can
// always be made small enough for the screen.

namespace brisel::platform {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct FittedSize {
  WindowSize size;
  WindowSize minimum;
  friend bool operator==(const FittedSize&, const FittedSize&) = default;
};

// Room kept beside the inner size for what is drawn around it: a title bar above (a window
// manager's or the toolkit's own) and borders.
inline constexpr WindowSize kFrameAllowance{16, 48};

// `work_area` of zero or negative size is unknown: the configured sizes are kept. Sizes are never
// below 1 pixel.
FittedSize fit_window(WindowSize configured, WindowSize minimum, WindowSize work_area);

}  // namespace brisel::platform
