#pragma once
// UTF-8 decoding as the Encoding Standard does it: each maximal invalid subsequence becomes
// U+FFFD. The URL parser repairs its input this way because the URL Standard says so; everywhere
// else the shell refuses ill-formed text instead (base/utf8.h), so the repair lives here, on the
// shared decoder.

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace brisel::url::detail {

using brisel::first_invalid_utf8;

// Appends `input` to `out` with every invalid sequence replaced by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view input);

bool is_ascii(std::string_view input);

}  // namespace brisel::url::detail
