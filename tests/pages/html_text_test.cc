/*
 * Runs tables of input and expected text through escape_html and html_data_address, which differ
 * in what they touch: the first turns markup characters into references, the second leaves markup
 * as it is and encodes percent and hash signs.
 */
#include "pages/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brisel::pages {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(EscapeHtml, WritesEveryMarkupCharacterAsAReference) {
  const TextCase cases[] = {
      {"", ""},
      {"plain text, port 8754", "plain text, port 8754"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},  // an existing reference is text too
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"/home/ü/.nimbra/logs", "/home/ü/.nimbra/logs"},  // other bytes pass unchanged
  };
  for (const TextCase& c : cases) EXPECT_EQ(escape_html(c.input), c.expected) << c.input;
}

// A bare hash would start the address's fragment and cut the page short there. Encoding the
// percent sign too lets "%23" travel as "%2523" and decode back to "%23".
TEST(HtmlDataAddress, EscapesOnlyWhatTheAddressWouldReadOtherwise) {
  const TextCase cases[] = {
      {"", "data:text/html,"},
      {"<p>hi</p>", "data:text/html,<p>hi</p>"},
      {"<b style=\"color:#fff\">", "data:text/html,<b style=\"color:%23fff\">"},
      {"100% & #1", "data:text/html,100%25 & %231"},
      {"%23", "data:text/html,%2523"},  // an escape in the page stays the page's text
  };
  for (const TextCase& c : cases) EXPECT_EQ(html_data_address(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace brisel::pages
