/*
 * Cuts the tooltip into views of the caller's text, takes the application's name off the first,
 * then copies the non-empty rest into the result.
 */
#include "platform/linux/tray/tooltip_text.h"

#include <vector>

namespace brisel::platform::linux_backend {
namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

std::vector<std::string_view> parts_of(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t line_end = text.find('\n');
    std::string_view line = text.substr(0, line_end);
    // Without the npos case, line_end + 1 would wrap to 0 and the loop would never end.
    text = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
    while (true) {
      const std::size_t at = line.find(kSeparator);
      parts.push_back(line.substr(0, at));
      if (at == std::string_view::npos) break;
      line.remove_prefix(at + kSeparator.size());
    }
  }
  return parts;
}

}  // namespace

TooltipText tooltip_text(std::string_view app_title, std::string_view text) {
  std::vector<std::string_view> parts = parts_of(text);
  // Only the whole name is cut: for the title App, "App 5%" becomes "5%", while "Apple 5%" stays
  // as it is.
  if (!app_title.empty() && !parts.empty() && parts.front().starts_with(app_title)) {
    std::string_view& first = parts.front();
    const std::string_view rest = first.substr(app_title.size());
    if (rest.empty()) {
      parts.erase(parts.begin());
    } else if (rest.front() == ' ') {
      first = rest.substr(1);
    }
  }
  TooltipText tooltip{std::string(app_title), {}};
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!tooltip.description.empty()) tooltip.description += '\n';
    tooltip.description += part;
  }
  // Without an application name the description moves up to be the title, line feeds included, and
  // is left empty.
  if (tooltip.title.empty()) tooltip.title.swap(tooltip.description);
  return tooltip;
}

}  // namespace brisel::platform::linux_backend
