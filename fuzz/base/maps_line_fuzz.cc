// A line of the kernel's list of mappings, as arbitrary bytes: never a crash, and a range taken is
// never empty or the wrong way round.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/file_pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto range = brisel::read_only_file_mapping(line); range && range->end <= range->start)
    __builtin_trap();
  return 0;
}
