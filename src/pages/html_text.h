#pragma once

#include <string>
#include <string_view>

namespace brisel::pages {

// The data: address of a built-in page made of `html` (the way every built-in page that is not
// the splash is shown).
std::string html_data_address(std::string_view html);

// `text` with the characters that HTML reads as markup written as character references.
std::string escape_html(std::string_view text);

}  // namespace brisel::pages
