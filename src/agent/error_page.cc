#include "agent/error_page.h"

#include "base/build_settings.h"

namespace brisel {

std::string agent_error_page() {
  std::string html =
      "<body style=\"font:16px system-ui;background:#0b0f14;color:#e6edf3;padding:48px\">"
      "<h2>Brisel can't start</h2>"
      "<p>Its files don't match this installation. They may have been changed or damaged.</p>"
      "<p>Download Brisel again from ";
  html.append(build_settings::kDownloadHost);
  html.append(" and reinstall it. Your settings and journal are kept.</p></body>");

  // In an address "#" would start the fragment: it is written as "%23" everywhere.
  std::string address = "data:text/html,";
  for (const char c : html) {
    if (c == '#') {
      address.append("%23");
    } else {
      address.push_back(c);
    }
  }
  return address;
}

}  // namespace brisel
