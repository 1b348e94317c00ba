// parse_probe_response on arbitrary bytes: never crashes, and a body it returns is exactly what
// follows the first blank line of a response whose first line holds " 200 ".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "probe/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view response(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> body = brisel::probe::parse_probe_response(response);
  if (!body) return 0;
  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string_view::npos || split == 0) std::abort();
  if (*body != response.substr(split + 4)) std::abort();
  const std::string_view first_line = response.substr(0, std::min(split, response.find('\n')));
  if (first_line.find(" 200 ") == std::string_view::npos) std::abort();
  return 0;
}
