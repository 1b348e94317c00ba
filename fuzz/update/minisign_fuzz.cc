// The minisign public key and signature parsers, on raw file text and on the base64 forms the
// build setting and the manifest use.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)brisel::update::parse_public_key_file(text);
  (void)brisel::update::parse_public_key_base64(text);
  auto signature = brisel::update::parse_signature_file(text);
  (void)brisel::update::parse_signature_base64(text);
  if (signature && signature->trusted_comment.size() > size) __builtin_trap();
  return 0;
}
