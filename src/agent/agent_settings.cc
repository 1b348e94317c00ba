#include "agent/agent_settings.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "agent/agent_home.h"
#include "base/json_reader.h"
#include "base/regular_file.h"

namespace brisel::agent {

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

namespace {

// Why config.json cannot be used, or nothing when it can (or is missing).
std::optional<std::string> config_problem(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    return "it cannot be read (" + error.message() + ")";
  }
  if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
  const std::optional<std::string> bytes = read_regular_file(file);
  if (!bytes) {
    UniqueFd probe(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return "it cannot be read (" +
           std::string(probe ? "read error" : std::generic_category().message(errno)) + ")";
  }
  const std::optional<json::Value> document = json::read_document_tolerant(*bytes);
  if (document && document->is_object()) return std::nullopt;
  // The strict reader's own words name the line and the column: "parse error at line 3, …".
  try {
    if (!nlohmann::json::parse(*bytes).is_object()) return "it does not hold a JSON object";
  } catch (const nlohmann::json::exception& failure) {
    std::string reason = failure.what();
    if (const std::size_t end = reason.find("] ");
        reason.rfind("[json.exception", 0) == 0 && end != std::string::npos) {
      reason.erase(0, end + 2);
    }
    return "it is not valid JSON: " + reason;
  }
  return std::nullopt;
}

}  // namespace

SettingsRead read_agent_settings_explained() {
  SettingsRead read;
  read.file = resolve_agent_home() / "config.json";
  read.problem = config_problem(read.file);
  read.settings = read_agent_settings();
  return read;
}

}  // namespace brisel::agent
