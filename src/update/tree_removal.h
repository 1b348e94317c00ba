#pragma once
// The one removal of a tree the updater may meet: a failed staging folder, a sweep's leftovers,
// the old tree after an exchange.

#include <filesystem>

#include "base/result.h"

namespace brisel::update {

// Removes `path` and everything in it, at any depth, with at most four descriptors open: it
// walks relative to opened folders (never following a link) and climbs back through "..",
// checking that it reached the very folder it came from. A folder whose owner lacks read, write
// or search permission gets them back before it is emptied. A missing path is removed already.
// Stops at the first error and reports it with its path.
Status remove_tree(const std::filesystem::path& path);

}  // namespace brisel::update
