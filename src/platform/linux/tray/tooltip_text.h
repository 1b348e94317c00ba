#pragma once
// The tray item's tooltip as panels show it: a short title, the application's name, and the
// figures beneath it in the description, one per line. A whole summary as the title is one long
// line that runs off the screen's edge in panels that do not wrap it (xfce4-panel).

#include <string>
#include <string_view>

namespace brisel::platform::linux_backend {

struct TooltipText {
  std::string title;
  std::string description;  // plain text; line feeds between the figures
  friend bool operator==(const TooltipText&, const TooltipText&) = default;
};

// `text` is the tooltip as the program writes it: lines whose parts are joined by " · " (U+00B7
// between spaces), the first part beginning with the application's name. Each part gets a line
// of its own; the name, which is the title, is left out of the description.
TooltipText tooltip_text(std::string_view app_title, std::string_view text);

}  // namespace brisel::platform::linux_backend
