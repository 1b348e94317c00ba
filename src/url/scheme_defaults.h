#pragma once
// The special schemes (ftp, file, http, https, ws, wss) and their default ports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel::url::detail {

bool is_special_scheme(std::string_view scheme);

// nullopt for file and for every non-special scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace brisel::url::detail
