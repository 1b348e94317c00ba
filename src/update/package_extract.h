#pragma once
// Unpacks an update package (a gzip-compressed tar archive) into a staging folder.
//
// Layout: every entry lies under one top-level folder, `kPackageRoot` ("Brisel/"), which holds
// the install tree itself ("Brisel/brisel", "Brisel/node", "Brisel/resources/..."). That folder's
// contents become the staging folder's contents.

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "base/result.h"

namespace brisel::update {

inline constexpr std::string_view kPackageRoot = "Brisel";

struct ExtractLimits {
  std::uint64_t max_total_bytes = std::uint64_t{4} << 30;  // the unpacked tree
  std::uint64_t max_entries = 100000;
  // Levels below the package's top folder ("Brisel/resources/nimbrad/nimbrad.mjs" is 3). A release
  // tree is less than 10 deep; 128 leaves room for any layout of its resources, while the folders
  // of one path that unpacking keeps open stay far below a process's descriptor limit.
  std::size_t max_depth = 128;
};

// Reads the archive from `fd` (from offset 0) and writes its tree into the existing, empty folder
// `staging`, through an opened handle of that folder: every entry is reached beneath it one
// component at a time without following links. Refuses the whole package on: an absolute path, a
// "." or ".." component, an entry outside the top-level folder, an entry under a link or a file,
// an entry given twice, an entry deeper than the limit (before
// anything of it is written), a symbolic link whose target is absolute or leads outside the tree
// (read through the package's other links), a hard link, any entry that is not a file, folder or
// link (devices, FIFOs, sockets), or more than the limits. Set-user/group-id and sticky bits are
// dropped; folders keep full access for their owner. A stop request ends the unpacking with an
// error before the next entry or block.
// On error the staging folder may hold a partial tree; the caller removes it.
Status extract_package(int fd, const std::filesystem::path& staging,
                       const ExtractLimits& limits = {}, const std::stop_token& stop = {});

}  // namespace brisel::update
