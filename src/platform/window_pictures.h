#pragma once
// Pictures laid over the window's view while its engine has not drawn (the start page's picture,
// a released page's last frame): when they go.

#include <chrono>

namespace brisel::platform {

// A picture goes on the view's first frame after the page beneath it has finished loading;
// should no frame follow (an engine that drew before the load ended), it goes after this long.
inline constexpr std::chrono::milliseconds kPictureRemovalBound{1500};

}  // namespace brisel::platform
