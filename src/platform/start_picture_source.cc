/*
 * Derives the kept picture's path from the arguments alone, without touching the disk, and picks
 * the built picture for the scale.
 */
#include "platform/start_picture_source.h"

#include <string>

#include "base/sha256.h"

namespace brisel::platform {

StartPictureSource start_picture_source(const std::filesystem::path& cache_dir,
                                        std::string_view app_id, std::string_view page_bytes,
                                        int scale,
                                        const std::map<int, std::string_view>& built_pictures) {
  StartPictureSource source;
  source.kept = cache_dir / std::string(app_id) /
                ("start-page-" + sha256_hex(page_bytes) + "@" + std::to_string(scale) + ".png");
  // Only an exact scale matches: with pictures for 1 and 2, scale 3 leaves `built` empty.
  if (const auto built = built_pictures.find(scale); built != built_pictures.end())
    source.built = built->second;
  return source;
}

}  // namespace brisel::platform
