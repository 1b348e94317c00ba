/*
 * Builds the start-failure page by appending fixed text and the download host to the shared page
 * start, which must leave its body open because this text closes it.
 */
#include "agent/error_page.h"

#include "base/build_settings.h"
#include "pages/html_text.h"
#include "pages/page_style.h"

namespace brisel::agent {

std::string agent_error_page() {
  std::string html = pages::kPageBody;
  html +=
      "<h2>Brisel can't start</h2>"
      "<p>Its files don't match this installation. They may have been changed or damaged.</p>"
      "<p>Download Brisel again from ";
  html.append(build_settings::kDownloadHost);
  html.append(" and reinstall it. Your settings and journal are kept.</p></body>");
  return pages::html_data_address(html);
}

}  // namespace brisel::agent
