#pragma once
// Reads the web-platform-tests URL data files and the list of known failures in tests/url/data.

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace brisel::url::testing {

// The JSON array of a data file, or an empty array when it cannot be read or parsed.
nlohmann::json load_wpt_file(const std::string& name);

// Inputs of `file_name` listed in known_failures.json (explained in the README there).
std::set<std::string> known_failures(const std::string& file_name);

}  // namespace brisel::url::testing
