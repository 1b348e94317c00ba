// The Linux way to hand file pages back: the kernel's list of this process's mappings,
// /proc/self/maps, and madvise(MADV_PAGEOUT) on each read-only file mapping in it.

#include <sys/mman.h>

#include <string>

#include "base/file_pages.h"
#include "base/regular_file.h"

namespace brisel {

std::size_t page_out_read_only_file_mappings() {
  // Read whole before any advice: the list is the kernel's, made afresh on each read.
  const std::optional<std::string> maps = read_regular_file("/proc/self/maps");
  if (!maps) return 0;
  std::size_t asked = 0;
  std::string_view rest = *maps;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::optional<MappedRange> range = read_only_file_mapping(line);
    if (!range) continue;
    // Advice only: the kernel skips what it cannot drop (pages other processes map). The list
    // gives the ranges as numbers, so the address is made from one.
    void* start = reinterpret_cast<void*>(range->start);  // NOLINT(performance-no-int-to-ptr)
    if (madvise(start, range->end - range->start, MADV_PAGEOUT) == 0)
      asked += range->end - range->start;
  }
  return asked;
}

}  // namespace brisel
