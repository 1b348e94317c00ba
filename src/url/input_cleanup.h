#pragma once
// The clean-up the URL parser does before it reads its input: strip leading and trailing C0
// control or space, remove every ASCII tab or newline, and read the bytes as UTF-8 (invalid
// sequences become U+FFFD).

#include <string>
#include <string_view>

namespace brisel::url::detail {

// Returns the cleaned input: a view into `input` when nothing but trimming was needed, otherwise a
// view into `storage`.
std::string_view clean_input(std::string_view input, std::string& storage);

}  // namespace brisel::url::detail
