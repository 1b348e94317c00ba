#include "agent/agent_settings.h"

#include <optional>

#include "agent/agent_home.h"
#include "base/json_reader.h"
#include "base/regular_file.h"

namespace brisel {

AgentSettings parse_agent_settings(std::string_view file_bytes) {
  AgentSettings settings;
  // Tolerant: a member this reader ignores may hold any number, or a string with a lone surrogate,
  // without costing the members it reads. An integer beyond 64 bits arrives modulo 2^64, so its
  // low 16 bits are exact.
  const std::optional<json::Value> document = json::read_document_tolerant(file_bytes);
  const json::Value* root = document ? &*document : nullptr;

  if (const json::Value* port = json::member(root, "port")) {
    // Non-negative integers are stored unsigned; "-0" is the one signed integer that is not
    // negative.
    if (port->is_number_unsigned()) {
      settings.port =
          static_cast<std::uint16_t>(port->get<json::Value::number_unsigned_t>() & 0xFFFF);
    } else if (port->is_number_integer() && port->get<json::Value::number_integer_t>() == 0) {
      settings.port = 0;
    }
  }
  if (std::optional<std::string> token =
          json::string_member(json::object_member(root, "secrets"), "pill_token")) {
    settings.pill_token = std::move(*token);
  }
  return settings;
}

AgentSettings read_agent_settings() {
  const std::optional<std::string> bytes = read_regular_file(resolve_agent_home() / "config.json");
  return bytes ? parse_agent_settings(*bytes) : AgentSettings{};
}

bool config_file_unreadable() {
  const std::filesystem::path file = resolve_agent_home() / "config.json";
  if (!path_status_succeeds(file))
    return false;  // missing: the first-run setup's case, not a fault
  const std::optional<std::string> bytes = read_regular_file(file);
  if (!bytes) return true;
  return !nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false).is_object();
}

}  // namespace brisel
