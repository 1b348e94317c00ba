#include "platform/linux/code_pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace brisel::platform::linux_backend {
namespace {

struct Visit {
  std::uintptr_t page = 4096;
  std::size_t asked = 0;
};

int page_out_object(dl_phdr_info* info, std::size_t, void* data) {
  auto* visit = static_cast<Visit*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
    // Whole pages inside the segment only: a page it shares with a writable neighbour holds
    // that neighbour's data.
    const std::uintptr_t first = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t start = (first + visit->page - 1) & ~(visit->page - 1);
    const std::uintptr_t end = (first + segment.p_memsz) & ~(visit->page - 1);
    if (end <= start) continue;
    // Advice only: the kernel skips what it cannot drop (pages other processes map, the vDSO).
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT) == 0)
      visit->asked += end - start;
  }
  return 0;
}

}  // namespace

std::size_t page_out_read_only_segments() {
  Visit visit;
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) visit.page = static_cast<std::uintptr_t>(page);
  dl_iterate_phdr(page_out_object, &visit);
  return visit.asked;
}

}  // namespace brisel::platform::linux_backend
