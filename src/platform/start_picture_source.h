#pragma once
// The start page's picture, toolkit-free: where a backend keeps it, which one made with the
// program stands in for it, which files it takes, and of which page a picture may be kept.
//
// The web engine takes most of a second to start its process and draw a page, while the
// program's own start page looks the same on every start. So a picture of that page (of what it
// shows on its background), taken the first time the engine draws it, is kept among the user's
// cached files and drawn over the view from the window's first frame on later starts, until the
// engine has drawn a page itself (see window_pictures.h for when it goes). Until then (the first
// start, or after the cache was cleared), the picture made with the program is drawn instead.
// Only the program's built-in pages are pictured: nothing an agent serves is ever written to disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

namespace brisel::platform {

// A kept picture larger than this is not one this program wrote: it is ignored (and replaced).
inline constexpr std::uintmax_t kMaxStartPictureBytes = 16 * 1024 * 1024;

// Where the picture of a start page is kept, and the one made with the program for this screen
// (PNG bytes; empty when the program has none).
struct StartPictureSource {
  std::filesystem::path kept;
  std::string_view built;
};

// Named by the page's own bytes and the screen's scale, in the program's own cache folder:
// `<cache>/<app id>/start-page-<SHA-256 of the page>@<scale>.png`. A changed page or screen gets
// a new picture, never an old one. `built_pictures`: the program's own, by scale.
StartPictureSource start_picture_source(const std::filesystem::path& cache_dir,
                                        std::string_view app_id, std::string_view page_bytes,
                                        int scale,
                                        const std::map<int, std::string_view>& built_pictures);

// A picture is kept only while the view still shows the start page of its first load: a picture
// of any other page (an agent's above all) must never reach the disk.
constexpr bool may_keep_start_picture(unsigned loads_started, std::string_view view_url,
                                      std::string_view start_url) {
  return loads_started == 1 && !view_url.empty() && view_url == start_url;
}

}  // namespace brisel::platform
