// Any bytes as a "/pill" body: the report never crashes, and what it renders holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "pill/pill_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  brisel::pill::PillReport report = brisel::pill::build_pill_report(body);
  if (report.text.rfind("Brisel ", 0) != 0) std::abort();
  // The tray shows these texts over D-Bus, which carries only valid UTF-8.
  if (!brisel::is_valid_utf8(report.text)) std::abort();
  if (report.problem) {
    std::string tail = "\n⚠ " + *report.problem;
    if (report.text.size() < tail.size() ||
        report.text.compare(report.text.size() - tail.size(), tail.size(), tail) != 0) {
      std::abort();
    }
  }
  return 0;
}
