#pragma once
// Reads the web-platform-tests URL data files and the list of known failures in tests/url/data.

#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace brisel::url::testing {

// The JSON array of a data file, or an empty array when it cannot be read or parsed.
nlohmann::json load_wpt_file(const std::string& name);

// One test object of a data file and its position in the file's array (the comments between
// objects are skipped).
struct WptCase {
  std::size_t index = 0;
  nlohmann::json data;
};

// Shows the case by its input, so GoogleTest names failing inputs.
void PrintTo(const WptCase& c, std::ostream* os);

std::vector<WptCase> wpt_cases(const std::string& file_name);

// "entry_<index>": a stable test name for a case.
std::string wpt_case_name(const ::testing::TestParamInfo<WptCase>& case_info);

// Inputs of `file_name` listed in known_failures.json (explained in the README there).
std::set<std::string> known_failures(const std::string& file_name);

}  // namespace brisel::url::testing
