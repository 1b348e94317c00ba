// The release manifest parser: any bytes give a manifest or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = brisel::update::parse_manifest(text, "linux-x86_64");
  if (manifest &&
      (manifest->version.empty() || manifest->url.empty() || manifest->signature.empty())) {
    __builtin_trap();  // a manifest without its required parts must never come out
  }
  return 0;
}
