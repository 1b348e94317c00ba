#pragma once
// Giving the system back the resident pages of read-only file mappings that only this process
// maps.
//
// Once the window's page has been released, the program idles in the tray for hours, while the
// code and data it read to draw and load the page (the web engine's libraries above all, fonts,
// caches) stay resident though nothing reads them. Those pages are clean copies of files: the
// kernel drops the ones that no other process maps, as it would anyway once memory runs short,
// and reads them again when they are next used (the next show, mostly). Dropping them at once
// makes the hidden program cost what it uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel {

struct MappedRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;  // past the last byte; above start
};

// The range of one line of Linux's /proc/self/maps ("start-end perms offset device inode path")
// when it maps a file (a path starting with '/') without write access; nothing for any other
// mapping and for a line that is not of that form.
std::optional<MappedRange> read_only_file_mapping(std::string_view line);

// Asks the kernel to reclaim the pages of every read-only file mapping of this process. Returns
// the bytes of address space it asked for. One file per operating system
// (file_pages_<system>.cc): Linux reads /proc/self/maps and advises MADV_PAGEOUT on each range
// read_only_file_mapping takes. Another system walks its own list of this process's mappings
// (macOS: mach_vm_region over the task) and advises the same of each read-only file range, or
// returns 0 where it has no such advice.
std::size_t page_out_read_only_file_mappings();

}  // namespace brisel
