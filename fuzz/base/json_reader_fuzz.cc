// The JSON reader on arbitrary bytes: never a crash, and whatever the strict reader accepts the
// tolerant one accepts too (it only lets through what the library would refuse).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool strict = brisel::json::read_document(text).has_value();
  const bool tolerant = brisel::json::read_document_tolerant(text).has_value();
  if (strict && !tolerant) __builtin_trap();
  return 0;
}
