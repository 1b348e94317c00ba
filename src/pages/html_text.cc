/*
 * Encodes text in a single pass over its bytes, for a data: address or for HTML, so an escape just
 * written is never escaped again.
 */
#include "pages/html_text.h"

namespace brisel::pages {

std::string html_data_address(std::string_view html) {
  // In an address "#" would start the fragment and "%" an escape: both are written escaped.
  std::string address = "data:text/html,";
  for (const char c : html) {
    if (c == '#') {
      address.append("%23");
    } else if (c == '%') {
      // A "%23" already in the page becomes "%2523", which decodes back to "%23" and not to "#".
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
      // Existing references are escaped too: "&lt;" becomes "&amp;lt;" and is displayed as it was
      // typed.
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

}  // namespace brisel::pages
