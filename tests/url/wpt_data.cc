/*
 * Loads JSON test data from a directory fixed at build time and turns it into GoogleTest
 * parameters and a set of inputs expected to fail. Both paths go through one non-throwing loader,
 * so a missing or malformed file yields an empty result instead of an exception. Callers that need
 * data must therefore check the count themselves.
 */
#include "wpt_data.h"

#include <fstream>

namespace brisel::url::testing {
namespace {

nlohmann::json load_json(const std::string& name) {
  std::ifstream file(std::string(BRISEL_URL_TEST_DATA_DIR) + "/" + name);
  // With exceptions off, bad input gives a discarded value, which is neither array nor object; the
  // callers' type checks rely on that.
  return nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
}

}  // namespace

nlohmann::json load_wpt_file(const std::string& name) {
  nlohmann::json doc = load_json(name);
  if (!doc.is_array()) return nlohmann::json::array();
  return doc;
}

void PrintTo(const WptCase& c, std::ostream* os) {
  *os << "input " << c.data["input"].dump();
  if (c.data.contains("base")) *os << " base " << c.data["base"].dump();
}

std::vector<WptCase> wpt_cases(const std::string& file_name) {
  std::vector<WptCase> cases;
  const nlohmann::json doc = load_wpt_file(file_name);
  for (std::size_t i = 0; i < doc.size(); ++i) {
    // The index counts skipped entries too, so a case's name points at its place in the file.
    if (doc[i].is_object()) cases.push_back({i, doc[i]});
  }
  return cases;
}

std::string wpt_case_name(const ::testing::TestParamInfo<WptCase>& case_info) {
  return "entry_" + std::to_string(case_info.param.index);
}

std::set<std::string> known_failures(const std::string& file_name) {
  const nlohmann::json doc = load_json("known_failures.json");
  std::set<std::string> inputs;
  if (!doc.is_object() || !doc.contains(file_name) || !doc[file_name].is_array()) return inputs;
  for (const auto& entry : doc[file_name]) {
    if (entry.is_object() && entry.contains("input") && entry["input"].is_string()) {
      inputs.insert(entry["input"].get<std::string>());
    }
  }
  return inputs;
}

}  // namespace brisel::url::testing
