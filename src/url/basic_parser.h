#pragma once
// The URL Standard's basic URL parser (no state override): a state machine over the cleaned input.

#include <string_view>

#include "url/url_record.h"

namespace brisel::url::detail {

// Parses `input` against `base` (may be null) into `url`, which starts empty. False when the input
// is not a URL; `url` then holds a partial record.
bool parse_url_record(std::string_view input, const UrlRecord* base, UrlRecord& url);

}  // namespace brisel::url::detail
