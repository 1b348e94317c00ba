#pragma once
// The URL Standard's basic URL parser (no state override): a state machine over the cleaned input.

#include <optional>
#include <string_view>

#include "url/url_record.h"

namespace brisel::url::detail {

std::optional<UrlRecord> parse_url_record(std::string_view input, const UrlRecord* base);

}  // namespace brisel::url::detail
