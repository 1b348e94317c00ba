// Any bytes as a "/pill" body: the report never crashes, and what it renders holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pill/pill_report.h"

namespace {

// The tray shows these texts over D-Bus, which carries only valid UTF-8.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  brisel::PillReport report = brisel::build_pill_report(body);
  if (report.text.rfind("Brisel ", 0) != 0) std::abort();
  if (!is_valid_utf8(report.text)) std::abort();
  if (report.problem) {
    std::string tail = "\n⚠ " + *report.problem;
    if (report.text.size() < tail.size() || report.text.compare(report.text.size() - tail.size(), tail.size(), tail) != 0) {
      std::abort();
    }
  }
  return 0;
}
