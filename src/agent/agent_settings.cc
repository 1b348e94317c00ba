#include "agent/agent_settings.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "agent/agent_home.h"
#include "base/regular_file.h"
#include "base/utf8.h"

namespace brisel {
namespace {

using Json = nlohmann::json;

// Builds the document like the library's own reader, except that an integer too large for 64 bits
// stays an integer: the reader would turn it into a floating-point number, and only a number
// written with a fraction or exponent is not an integer. Only the low 16 bits of an integer are
// ever used, so those are what it keeps (a negative one stays negative).
class SettingsDocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit SettingsDocumentBuilder(Json& document) : json_sax_dom_parser(document, false) {}

  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (text.find_first_of(".eE") != Json::string_t::npos) return json_sax_dom_parser::number_float(value, text);
    if (text.front() == '-') return json_sax_dom_parser::number_integer(-1);
    Json::number_unsigned_t low_bits = 0;
    for (const char digit : text) low_bits = (low_bits * 10 + static_cast<Json::number_unsigned_t>(digit - '0')) & 0xFFFF;
    return json_sax_dom_parser::number_unsigned(low_bits);
  }
};

std::optional<Json> parse_document(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // The library skips a leading byte-order mark by itself; a file that starts with one is refused.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  try {
    Json document;
    SettingsDocumentBuilder builder(document);
    if (!Json::sax_parse(text, &builder) || builder.is_errored()) return std::nullopt;
    return document;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// A member of an object; null for a value that is not an object or a missing member.
const Json* member(const Json* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(name);
  return found == value->end() ? nullptr : &*found;
}

}  // namespace

AgentSettings parse_agent_settings(std::string_view file_bytes) {
  AgentSettings settings;
  const std::optional<Json> document = parse_document(file_bytes);
  const Json* root = document ? &*document : nullptr;

  if (const Json* port = member(root, "port")) {
    // Non-negative integers are stored unsigned; "-0" is the one signed integer that is not negative.
    if (port->is_number_unsigned()) {
      settings.port = static_cast<std::uint16_t>(port->get<Json::number_unsigned_t>() & 0xFFFF);
    } else if (port->is_number_integer() && port->get<Json::number_integer_t>() == 0) {
      settings.port = 0;
    }
  }
  if (const Json* token = member(member(root, "secrets"), "pill_token"); token != nullptr && token->is_string()) {
    settings.pill_token = token->get<std::string>();
  }
  return settings;
}

AgentSettings read_agent_settings() {
  const std::optional<std::string> bytes = read_regular_file(resolve_agent_home() / "config.json");
  return bytes ? parse_agent_settings(*bytes) : AgentSettings{};
}

bool config_file_unreadable() {
  const std::filesystem::path file = resolve_agent_home() / "config.json";
  if (!path_status_succeeds(file)) return false;  // missing: the first-run setup's case, not a fault
  const std::optional<std::string> bytes = read_regular_file(file);
  if (!bytes) return true;
  return !nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false).is_object();
}

}  // namespace brisel
