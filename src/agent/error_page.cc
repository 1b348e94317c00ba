#include "agent/error_page.h"

#include "base/build_settings.h"

namespace brisel::agent {

std::string agent_error_page() {
  std::string html =
      "<body style=\"font:16px system-ui;background:#0b0f14;color:#e6edf3;padding:48px\">"
      "<h2>Brisel can't start</h2>"
      "<p>Its files don't match this installation. They may have been changed or damaged.</p>"
      "<p>Download Brisel again from ";
  html.append(build_settings::kDownloadHost);
  html.append(" and reinstall it. Your settings and journal are kept.</p></body>");
  return html_data_address(html);
}

std::string html_data_address(std::string_view html) {
  // In an address "#" would start the fragment and "%" an escape: both are written escaped.
  std::string address = "data:text/html,";
  for (const char c : html) {
    if (c == '#') {
      address.append("%23");
    } else if (c == '%') {
      address.append("%25");
    } else {
      address.push_back(c);
    }
  }
  return address;
}

std::string escape_html(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped.append("&amp;");
        break;
      case '<':
        escaped.append("&lt;");
        break;
      case '>':
        escaped.append("&gt;");
        break;
      case '"':
        escaped.append("&quot;");
        break;
      case '\'':
        escaped.append("&#39;");
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace brisel::agent
